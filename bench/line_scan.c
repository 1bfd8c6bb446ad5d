/* The floor of reading a transcript: its lines found and counted, nothing parsed.
 * Usage: line_scan FILE   (prints the number of lines) */
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

int main(int argc, char** argv) {
  if (argc != 2) {
    fprintf(stderr, "usage: line_scan FILE\n");
    return 2;
  }
  int fd = open(argv[1], O_RDONLY);
  if (fd < 0) {
    perror(argv[1]);
    return 1;
  }
  enum { kChunk = 1 << 20 };
  char* buffer = malloc(kChunk);
  unsigned long long lines = 0;
  for (;;) {
    ssize_t n = read(fd, buffer, kChunk);
    if (n <= 0) break;
    for (const char* p = buffer; (p = memchr(p, '\n', (size_t)(buffer + n - p))) != NULL; ++p) ++lines;
  }
  printf("%llu\n", lines);
  free(buffer);
  close(fd);
  return 0;
}
