// The icon rail of an 800-pixel window names each item beside it on hover and keyboard focus.
import { assert } from './harness.mjs';

const TIMEOUT = 15_000;

/** The visible box of a rail item's name (null while it is clipped away for readers only). */
function shownName(page, route) {
  return page.locator(`.sidebar .nav-item[data-route="${route}"] > span`).evaluate((span) => {
    const box = span.getBoundingClientRect();
    return box.width > 1 && box.height > 1 ? { left: box.left, top: box.top, bottom: box.bottom, text: span.textContent } : null;
  });
}

export function registerNavigationTests(h) {
  h.test('navigation: at 800 px the icon rail names an item on hover and on keyboard focus', async ({ page }) => {
    const before = page.viewportSize();
    await page.setViewportSize({ width: 800, height: 600 });
    try {
      await page.mouse.move(400, 300);
      assert((await shownName(page, 'campaigns')) === null, 'no name shown at rest');
      await page.hover('.sidebar .nav-item[data-route="campaigns"]');
      const item = await page.locator('.sidebar .nav-item[data-route="campaigns"]').boundingBox();
      const hovered = await shownName(page, 'campaigns');
      assert(hovered && hovered.text === 'Campaigns', `name on hover: ${JSON.stringify(hovered)}`);
      assert(hovered.left >= item.x + item.width && hovered.top < item.y + item.height && hovered.bottom > item.y, `beside the item: ${JSON.stringify(hovered)}`);

      await page.mouse.move(400, 300);
      await page.focus('.sidebar .nav-item[data-route="reports"]');
      await page.keyboard.press('Tab');
      await page.waitForFunction(() => document.activeElement?.dataset?.route === 'consent', null, { timeout: TIMEOUT });
      const focused = await shownName(page, 'consent');
      assert(focused && focused.text === 'Consent & Suppression', `name on focus: ${JSON.stringify(focused)}`);
    } finally {
      await page.setViewportSize(before);
    }
  });
}
