export const CHART_WIDTH = 800;
export const CHART_HEIGHT = 220;
const INSET_X = 10;
const INSET_Y = 14;
const PLOT_WIDTH = CHART_WIDTH - 2 * INSET_X;
const PLOT_HEIGHT = CHART_HEIGHT - 2 * INSET_Y;

/** Greatest value over all series, at least 1. */
export function chartMaximum(series: number[][]): number {
  let max = 1;
  for (const values of series) for (const value of values) if (value > max) max = value;
  return max;
}

/** Where each value of a series is drawn in the view box, against a shared maximum. */
export function chartPoints(values: number[], max: number): Array<{ x: number; y: number }> {
  const n = values.length;
  return values.map((value, index) => ({
    x: n === 1 ? CHART_WIDTH / 2 : INSET_X + (index / (n - 1)) * PLOT_WIDTH,
    y: valueY(value, max),
  }));
}

function valueY(value: number, max: number): number {
  return INSET_Y + (1 - value / max) * PLOT_HEIGHT;
}

/** SVG polyline points of one series against a shared maximum. */
export function polylinePoints(values: number[], max: number): string {
  return chartPoints(values, max)
    .map(({ x, y }) => `${x.toFixed(1)},${y.toFixed(1)}`)
    .join(' ');
}

/**
 * The value axis: the maximum, its half when that is a whole number, and 0, each with its
 * height in per cent of the chart box (the box stretches the view box, so per cents hold).
 */
export function valueTicks(max: number): Array<{ value: number; top: number }> {
  const values = max >= 2 && max % 2 === 0 ? [max, max / 2, 0] : [max, 0];
  return values.map((value) => ({ value, top: (valueY(value, max) / CHART_HEIGHT) * 100 }));
}

/** A point of the view box in per cent of the chart box, for labels laid over the drawing. */
export function pointPercent(point: { x: number; y: number }): { left: number; top: number } {
  return { left: (point.x / CHART_WIDTH) * 100, top: (point.y / CHART_HEIGHT) * 100 };
}

export type GreetingKey = 'dashboard.greetingMorning' | 'dashboard.greetingAfternoon' | 'dashboard.greetingEvening';

export function greetingKey(hour: number): GreetingKey {
  if (hour < 12) return 'dashboard.greetingMorning';
  if (hour < 18) return 'dashboard.greetingAfternoon';
  return 'dashboard.greetingEvening';
}

/** Minutes east of UTC, as the analytics query expects. */
export function timezoneOffsetMinutes(date = new Date()): number {
  const offset = -date.getTimezoneOffset();
  return offset === 0 ? 0 : offset;
}

export function urgencyTone(urgency: string): 'danger' | 'warning' | 'info' {
  if (urgency === 'urgent') return 'danger';
  if (urgency === 'high') return 'warning';
  return 'info';
}

export function campaignTone(status: string): 'success' | 'info' | 'warning' {
  if (status === 'running') return 'success';
  if (status === 'scheduled') return 'info';
  return 'warning';
}
