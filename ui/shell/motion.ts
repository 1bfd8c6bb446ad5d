// The animation library, for the views that load on first use: it is never
// part of the page's start. The `shot` switch (applyShot) stops every
// animation for the page's life, whether this loads before or after it.
import { MotionGlobalConfig } from "motion/react";

export { AnimatePresence, motion } from "motion/react";

export function stopAnimations(): void {
  MotionGlobalConfig.skipAnimations = true;
}

if (typeof document !== "undefined" && document.documentElement.hasAttribute("data-shot")) stopAnimations();
