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

/** SVG polyline points of one series against a shared maximum. */
export function polylinePoints(values: number[], max: number): string {
  const n = values.length;
  return values
    .map((value, index) => {
      const x = n === 1 ? CHART_WIDTH / 2 : INSET_X + (index / (n - 1)) * PLOT_WIDTH;
      const y = INSET_Y + (1 - value / max) * PLOT_HEIGHT;
      return `${x.toFixed(1)},${y.toFixed(1)}`;
    })
    .join(' ');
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
