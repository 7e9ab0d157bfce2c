import { describe, expect, it, vi } from 'vitest';
import { createMemo, createRoot } from 'solid-js';
import { decimalSize, relativeTime, textRuns } from './text';

describe('post text', () => {
  it.each<[string, unknown[]]>([
    ['plain', [{ kind: 'text', text: 'plain' }]],
    ['see #velt_2 and @Bob_99!', [
      { kind: 'text', text: 'see ' }, { kind: 'tag', text: '#velt_2' }, { kind: 'text', text: ' and ' },
      { kind: 'mention', text: '@Bob_99', username: 'bob_99' }, { kind: 'text', text: '!' },
    ]],
    ['mail me@bob.example, @ab is short', [{ kind: 'text', text: 'mail me@bob.example, @ab is short' }]],
    // A username begins with a letter: these name no one.
    ['@1abc @_abc', [{ kind: 'text', text: '@1abc @_abc' }]],
    ['(@carol)', [{ kind: 'text', text: '(' }, { kind: 'mention', text: '@carol', username: 'carol' }, { kind: 'text', text: ')' }]],
    ['#тег', [{ kind: 'tag', text: '#тег' }]],
    ['go https://example.com/a?b=1 now', [
      { kind: 'text', text: 'go ' }, { kind: 'link', href: 'https://example.com/a?b=1', text: 'example.com/a?b=1' }, { kind: 'text', text: ' now' },
    ]],
    ['http://x.example/' + 'p'.repeat(50), [{ kind: 'link', href: 'http://x.example/' + 'p'.repeat(50), text: 'x.example/' + 'p'.repeat(30) + '…' }]],
    ['ftp://x.example javascript:alert(1)', [{ kind: 'text', text: 'ftp://x.example javascript:alert(1)' }]],
  ])('%j', (text, runs) => {
    expect(textRuns(text)).toEqual(runs);
  });
});

describe('card texts', () => {
  const now = 1_700_000_000_000;
  it.each([
    [59_999, 'now'], [60_000, '1m'], [3_599_000, '59m'], [3_600_000, '1h'], [86_399_000, '23h'], [86_400_000, '1d'], [604_799_000, '6d'],
  ])('%i ms ago reads %s', (ago, text) => {
    expect(relativeTime(now - ago, now)).toBe(text);
  });

  it('moves on while it is shown', () => {
    vi.useFakeTimers({ now });
    try {
      const shown = createRoot(() => createMemo(() => relativeTime(now - 30_000)));
      expect(shown()).toBe('now');
      vi.advanceTimersByTime(60_000);
      expect(shown()).toBe('1m');
    } finally {
      vi.useRealTimers();
    }
  });

  it('a week or more shows the date', () => {
    expect(relativeTime(now - 604_800_000, now)).toMatch(/2023/);
  });

  it.each([[0, '1 KB'], [400, '1 KB'], [1500, '2 KB'], [999_499, '999 KB'], [999_999, '1000 KB'], [1_000_000, '1.0 MB'], [12_345_678, '12.3 MB']])(
    '%i bytes: %s', (n, text) => expect(decimalSize(n)).toBe(text),
  );
});
