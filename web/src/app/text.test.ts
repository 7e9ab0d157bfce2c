import { describe, expect, it } from 'vitest';
import { codePoints, fitText } from './text';

const smile = '🙂'; // two UTF-16 units, one code point

describe('text lengths in code points', () => {
  it('counts an astral character once', () => {
    expect(codePoints(smile.repeat(64))).toBe(64);
    expect(codePoints('a' + smile + 'é')).toBe(3);
    expect(codePoints('')).toBe(0);
  });

  it.each([
    ['a value within the limit stays', 'ab' + smile, 3, 3, 'ab' + smile, 3],
    ['64 emoji fit a limit of 64', smile.repeat(64), 128, 64, smile.repeat(64), 128],
    ['a paste at the end is cut at a code point', smile.repeat(3) + 'x', 7, 3, smile.repeat(3), 6],
    ['an emoji pasted past the limit goes whole, no half pair left', 'ab' + smile + smile, 6, 3, 'ab' + smile, 4],
    ['a paste in the middle loses its own end, the text after it stays', 'ab' + smile + 'XYZ' + 'cd', 7, 5, 'ab' + smile + 'cd', 4],
    ['a caret inside a pair counts as after it', 'a' + smile + smile, 2, 2, 'a' + smile, 1],
    ['with nothing before the caret to cut, the end goes', smile.repeat(4), 0, 2, smile.repeat(2), 0],
  ])('%s', (_, value, caret, max, fitted, at) => {
    const out = fitText(value, caret, max);
    expect(out).toEqual({ value: fitted, caret: at });
    expect(codePoints(out.value)).toBeLessThanOrEqual(max);
    expect(out.value).not.toMatch(/[\uD800-\uDBFF](?![\uDC00-\uDFFF])|(?<![\uD800-\uDBFF])[\uDC00-\uDFFF]/);
  });
});
