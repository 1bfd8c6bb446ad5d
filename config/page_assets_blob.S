/* The compressed page, included whole. KORVANE_PAGE_BLOB is the path of the blob
   that embed_assets wrote (passed by the build). */
#define STR2(x) #x
#define STR(x) STR2(x)
  .section .rodata
  .balign 16
  .global korvane_page_blob
  .global korvane_page_blob_end
korvane_page_blob:
  .incbin STR(KORVANE_PAGE_BLOB)
korvane_page_blob_end:
  .byte 0
  .section .note.GNU-stack,"",@progbits
