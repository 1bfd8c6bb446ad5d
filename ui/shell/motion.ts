// The animation library, for the views that load on first use: it is never
// part of the page's start. The `shot` switch (see applyShot, which runs before
// any such view loads) stops every animation for the page's life.
import { MotionGlobalConfig } from "motion/react";

export { AnimatePresence, motion } from "motion/react";

if (typeof document !== "undefined" && document.documentElement.hasAttribute("data-shot"))
  MotionGlobalConfig.skipAnimations = true;
