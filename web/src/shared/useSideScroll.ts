import { useEffect, useRef, useState } from 'react';

export interface SideScroll {
  /** Content hidden to the left (the box was scrolled). */
  left: boolean;
  /** Content hidden to the right. */
  right: boolean;
}

/**
 * Whether a box that scrolls sideways hides some of its content, kept current as it scrolls,
 * resizes and as its content changes, so the page can show that there is more to see.
 */
export function useSideScroll<T extends HTMLElement>() {
  const ref = useRef<T>(null);
  const [state, setState] = useState<SideScroll>({ left: false, right: false });

  useEffect(() => {
    const box = ref.current;
    if (!box) return undefined;
    const measure = () => {
      const left = box.scrollLeft > 1;
      const right = box.scrollLeft + box.clientWidth < box.scrollWidth - 1;
      setState((now) => (now.left === left && now.right === right ? now : { left, right }));
    };
    measure();
    box.addEventListener('scroll', measure, { passive: true });
    const observer = typeof ResizeObserver === 'undefined' ? null : new ResizeObserver(measure);
    observer?.observe(box);
    if (box.firstElementChild) observer?.observe(box.firstElementChild);
    return () => {
      box.removeEventListener('scroll', measure);
      observer?.disconnect();
    };
  }, []);

  return [ref, state] as const;
}
