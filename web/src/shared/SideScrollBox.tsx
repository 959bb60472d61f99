import { ArrowLeftRight } from 'lucide-react';
import type { ReactNode } from 'react';
import { useSideScroll } from './useSideScroll';

/**
 * A box for a table wider than the page can give it: when columns are hidden to either side, a
 * hint above says the table scrolls sideways, and the box carries `data-more-left` /
 * `data-more-right` for the edge shadows. The box stays mounted while its table comes and goes, so
 * the measure follows the table when it arrives.
 */
export function SideScrollBox({ className, hint, children }: { className: string; hint: string; children?: ReactNode }) {
  const [wrap, hidden] = useSideScroll<HTMLDivElement>();
  return (
    <>
      {hidden.left || hidden.right ? (
        <p className="side-scroll-hint" role="note">
          <ArrowLeftRight size={15} aria-hidden="true" />
          {hint}
        </p>
      ) : null}
      <div
        ref={wrap}
        className={className}
        data-more-left={hidden.left ? '' : undefined}
        data-more-right={hidden.right ? '' : undefined}
      >
        {children}
      </div>
    </>
  );
}
