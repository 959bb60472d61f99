import type { ComponentType, ReactNode } from 'react';

type Icon = ComponentType<{ size?: number | string; 'aria-hidden'?: boolean | 'true' | 'false' }>;

export function EmptyState({
  icon: IconComponent,
  title,
  detail,
  action,
}: {
  icon: Icon;
  title: ReactNode;
  detail?: ReactNode;
  action?: ReactNode;
}) {
  return (
    <div className="empty-state">
      <span className="empty-icon" aria-hidden="true">
        <IconComponent size={24} aria-hidden="true" />
      </span>
      <h2>{title}</h2>
      {detail ? <p>{detail}</p> : null}
      {action ?? null}
    </div>
  );
}
