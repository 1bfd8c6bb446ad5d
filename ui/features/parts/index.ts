export { DropdownMenu, nextEnabled, placeMenu, type DropdownItem } from "./DropdownMenu";
export { ConfirmDialog, type ConfirmRequest } from "./ConfirmDialog";
export { codeSpans, InlineCode, stripCodeMarks, type CodeSpan } from "./InlineCode";
export { Modal } from "./Modal";
export { useEscape } from "./useEscape";
export { HIDE_DELAY_MS, Tip, TooltipLayer } from "./Tooltip";
export { Chip, Meter, NameEditor, SectionTitle, StatusIcon, ToneBadge } from "./parts";
export * from "./status";
export { ToastStack, toastLife, useToasts, type Toast } from "./Toasts";
