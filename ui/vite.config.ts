/// <reference types="vitest/config" />
import { readFileSync } from "node:fs";
import { availableParallelism, loadavg } from "node:os";
import { fileURLToPath } from "node:url";
import { defineConfig, type Plugin } from "vite";
import react from "@vitejs/plugin-react";
import tailwindcss from "@tailwindcss/vite";

// The page's Content-Security-Policy. The same text is compiled into the program,
// which sends it with the served page; the built page carries it as well. The
// development server gets none (its hot reload needs inline script).
const csp = readFileSync(
  fileURLToPath(new URL("../config/content_security_policy.txt", import.meta.url)),
  "utf8",
).trim();

function contentSecurityPolicy(): Plugin {
  return {
    name: "korvane-csp",
    apply: "build",
    transformIndexHtml: (html) =>
      html.replace(
        `<meta charset="UTF-8" />`,
        `<meta charset="UTF-8" />\n    <meta http-equiv="Content-Security-Policy" content="${csp}" />`,
      ),
  };
}

// The page's own text face, asked for with the page rather than once the
// stylesheet has been read and laid out: the first text drawn waits for it.
function preloadTextFont(): Plugin {
  return {
    name: "korvane-preload-font",
    apply: "build",
    transformIndexHtml: {
      order: "post",
      handler: (html, ctx) => {
        const font = Object.keys(ctx.bundle ?? {}).find((f) => /\/outfit-latin-wght-normal-[^/]*\.woff2$/.test(f));
        if (!font) return html;
        return html.replace(
          "</title>",
          `</title>\n    <link rel="preload" href="/${font}" as="font" type="font/woff2" crossorigin />`,
        );
      },
    },
  };
}

// One test file runs in each worker process, and a worker that has not started
// within vitest's fixed minute fails its file. Workers are sized for the cores
// this run may use (CPU affinity counts) less what other work already keeps
// busy, leaving one core to the rest of the machine.
function testWorkers(): number {
  const cores = availableParallelism();
  const busy = Math.round(loadavg()[0]);
  return Math.max(1, Math.min(cores - 1, cores - busy));
}

export default defineConfig({
  plugins: [react(), tailwindcss(), contentSecurityPolicy(), preloadTextFont()],
  base: "/",
  server: { port: 1420, strictPort: true },
  build: { outDir: "dist", emptyOutDir: true, target: "es2022", chunkSizeWarningLimit: 4096 },
  // Generous limits: a test's verdict must not depend on an idle machine, and
  // jsdom rendering slows several-fold when the machine is busy.
  test: {
    environment: "jsdom",
    testTimeout: 60_000,
    hookTimeout: 60_000,
    setupFiles: ["shell/testSetup.ts"],
    maxWorkers: testWorkers(),
  },
});
