export { MainFrame } from "./MainFrame";
export { ToastStack, useToasts, type Toast } from "../parts";
