// Every page test: waits for what must appear allow a busy machine's time.
import { configure } from "@testing-library/react";

configure({ asyncUtilTimeout: 30_000 });

// jsdom has no ResizeObserver; views that measure themselves only need it to exist.
globalThis.ResizeObserver ??= class {
  observe() {}
  disconnect() {}
  unobserve() {}
} as unknown as typeof ResizeObserver;
