export * from "./order";
export { createOrderStore, type OrderStore, type OrderView } from "./store";
export { agentColors } from "./colors";
