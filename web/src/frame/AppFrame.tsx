import { X } from 'lucide-react';
import { useEffect, useRef, useState, type ReactNode } from 'react';
import { useApp } from '../app/context';
import { routeLabelKeys, type RouteId } from '../app/routes';
import { useI18n } from '../i18n/I18nProvider';
import { compactNavItems, navGroups } from './navigation';
import { TopBar } from './TopBar';
import { useModalDialogFocus } from './useModalDialogFocus';

/**
 * Where the name of a rail item shows on hover or focus: beside the item, in the window's
 * coordinates, since the scrolling list of items would clip anything that leaves the rail.
 */
function placeNavTip(event: { currentTarget: HTMLElement }) {
  const box = event.currentTarget.getBoundingClientRect();
  event.currentTarget.style.setProperty('--nav-tip-top', `${box.top + box.height / 2}px`);
}

export function AppFrame({ children }: { children: ReactNode }) {
  const { t } = useI18n();
  const { route, setRoute } = useApp();
  const [drawerOpen, setDrawerOpen] = useState(false);
  const menuButton = useRef<HTMLButtonElement>(null);
  const closeButton = useRef<HTMLButtonElement>(null);
  const content = useRef<HTMLElement>(null);
  const firstRoute = useRef(true);
  useModalDialogFocus();

  useEffect(() => {
    if (firstRoute.current) {
      firstRoute.current = false;
      return;
    }
    content.current?.focus({ preventScroll: true });
  }, [route]);

  useEffect(() => {
    const onKey = (event: KeyboardEvent) => {
      if (event.key === 'Escape') setDrawerOpen(false);
    };
    document.addEventListener('keydown', onKey);
    return () => document.removeEventListener('keydown', onKey);
  }, []);

  const openDrawer = () => {
    setDrawerOpen(true);
    window.requestAnimationFrame(() => closeButton.current?.focus());
  };
  const closeDrawer = () => {
    setDrawerOpen(false);
    menuButton.current?.focus();
  };
  const choose = (next: RouteId) => {
    setRoute(next);
    if (drawerOpen) closeDrawer();
  };

  return (
    <div className="app-shell">
      <a className="skip-link" href="#main-content">
        {t('accessibility.skipToContent')}
      </a>
      <aside className={drawerOpen ? 'sidebar sidebar-open' : 'sidebar'} aria-label={t('nav.primaryNavigation')}>
        <div className="brand-row">
          <img src="/assets/logo.png" alt={t('app.name')} />
          <button
            type="button"
            ref={closeButton}
            className="icon-button mobile-only"
            aria-label={t('common.close')}
            onClick={closeDrawer}
          >
            <X size={20} aria-hidden="true" />
          </button>
        </div>
        <nav className="nav-groups">
          {navGroups.map((group, index) => (
            <section key={index} className={group.separated ? 'nav-group nav-group-separated' : 'nav-group'}>
              {group.headingKey ? <h2>{t(group.headingKey)}</h2> : null}
              {group.items.map((item) => {
                const Icon = item.icon;
                const active = item.route === route;
                return (
                  <button
                    type="button"
                    key={item.route}
                    className={active ? 'nav-item nav-active' : 'nav-item'}
                    aria-current={active ? 'page' : undefined}
                    data-route={item.route}
                    onMouseEnter={placeNavTip}
                    onFocus={placeNavTip}
                    onClick={() => choose(item.route)}
                  >
                    <Icon size={18} aria-hidden="true" />
                    <span>{t(item.labelKey)}</span>
                  </button>
                );
              })}
            </section>
          ))}
        </nav>
      </aside>
      {drawerOpen ? (
        <button
          type="button"
          className="sidebar-scrim mobile-only"
          aria-label={t('nav.closeMenu')}
          onClick={closeDrawer}
        />
      ) : null}
      <div className="app-main">
        <TopBar menuButton={menuButton} onOpenMenu={openDrawer} />
        <main className="content" id="main-content" tabIndex={-1} ref={content} aria-label={t(routeLabelKeys[route])}>
          {children}
        </main>
      </div>
      <nav className="mobile-nav" aria-label={t('nav.mobileNavigation')}>
        {compactNavItems.map((item) => {
          const Icon = item.icon;
          const active = item.route === route;
          return (
            <button
              type="button"
              key={item.route}
              className={active ? 'mobile-nav-active' : undefined}
              aria-current={active ? 'page' : undefined}
              onClick={() => setRoute(item.route)}
            >
              <Icon size={21} aria-hidden="true" />
              <span>{t(item.labelKey)}</span>
            </button>
          );
        })}
      </nav>
    </div>
  );
}
