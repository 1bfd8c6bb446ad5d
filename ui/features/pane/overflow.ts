// Whether a row that scrolls sideways hides more to its right, so the row can
// say so (a narrow pane's tabs).
import { useCallback, useEffect, useState } from "react";

export function useMoreToTheRight<T extends HTMLElement>(): [(el: T | null) => void, boolean] {
  const [el, setEl] = useState<T | null>(null);
  const [more, setMore] = useState(false);
  const measure = useCallback(() => {
    if (el) setMore(el.scrollLeft + el.clientWidth < el.scrollWidth - 1);
  }, [el]);
  useEffect(() => {
    if (!el) return;
    measure();
    const observer = new ResizeObserver(measure);
    observer.observe(el);
    el.addEventListener("scroll", measure, { passive: true });
    return () => {
      observer.disconnect();
      el.removeEventListener("scroll", measure);
    };
  }, [el, measure]);
  return [setEl, more];
}
