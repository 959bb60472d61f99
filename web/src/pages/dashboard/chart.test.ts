import { describe, expect, it } from 'vitest';
import { campaignTone, chartMaximum, greetingKey, polylinePoints, urgencyTone } from './chart';

describe('chart geometry', () => {
  it('spreads values across the plot area', () => {
    expect(polylinePoints([0, 5, 10], chartMaximum([[0, 5, 10]]))).toBe('10.0,206.0 400.0,110.0 790.0,14.0');
  });

  it('draws seven zeros as a flat line along the bottom', () => {
    const points = polylinePoints(Array(7).fill(0), chartMaximum([Array(7).fill(0)]));
    expect(points.split(' ').map((p) => p.split(',')[1])).toEqual(Array(7).fill('206.0'));
  });

  it('centres a single value and leaves an empty series empty', () => {
    expect(polylinePoints([3], 3)).toBe('400.0,14.0');
    expect(polylinePoints([], 1)).toBe('');
  });

  it('shares the maximum across series and never goes below 1', () => {
    expect(chartMaximum([[1, 2], [7]])).toBe(7);
    expect(chartMaximum([[0, 0]])).toBe(1);
  });
});

describe('greeting', () => {
  it.each([
    [0, 'dashboard.greetingMorning'],
    [11, 'dashboard.greetingMorning'],
    [12, 'dashboard.greetingAfternoon'],
    [17, 'dashboard.greetingAfternoon'],
    [18, 'dashboard.greetingEvening'],
    [23, 'dashboard.greetingEvening'],
  ])('hour %i', (hour, key) => {
    expect(greetingKey(hour)).toBe(key);
  });
});

describe('tones', () => {
  it('maps urgency and campaign status', () => {
    expect(['urgent', 'high', 'normal'].map(urgencyTone)).toEqual(['danger', 'warning', 'info']);
    expect(['running', 'scheduled', 'paused'].map(campaignTone)).toEqual(['success', 'info', 'warning']);
  });
});
