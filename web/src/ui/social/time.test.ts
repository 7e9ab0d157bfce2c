import { describe, expect, it } from 'vitest';
import { relativeTime } from './time';
import { formatDate } from '../../i18n';

describe('relative time', () => {
  it('steps from now to minutes, hours, days and then the date', () => {
    const now = Date.UTC(2026, 11, 25, 12);
    const cases: [number, string][] = [
      [0, 'now'],
      [59.9, 'now'],
      [60, '1m'],
      [3599, '59m'],
      [3600, '1h'],
      [86399, '23h'],
      [86400, '1d'],
      [604799, '6d'],
      [-30, 'now'],
    ];
    for (const [seconds, text] of cases) expect(relativeTime(now - seconds * 1000, now), String(seconds)).toBe(text);
    const week = now - 604800 * 1000;
    expect(relativeTime(week, now)).toBe(formatDate(week, { day: 'numeric', month: 'short', year: 'numeric' }));
  });
});
