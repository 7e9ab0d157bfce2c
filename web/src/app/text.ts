// Text lengths as the core counts them: Unicode code points, so an emoji is one character
// although it takes two UTF-16 units in a JavaScript string.

export function codePoints(text: string): number {
  let n = 0;
  for (const _ of text) n++;
  return n;
}

/** The first `count` code points of a text. */
function head(text: string, count: number): string {
  let end = 0;
  for (const ch of text) {
    if (count-- <= 0) break;
    end += ch.length;
  }
  return text.slice(0, end);
}

/**
 * An edited field value cut back to `max` code points, the way a length limit on the field
 * would: what was just typed or pasted (the text before the caret) loses its end, so the
 * rest of the value stays, and no surrogate pair is ever split. The caret stays where the
 * cut text ends.
 */
export function fitText(value: string, caret: number, max: number): { value: string; caret: number } {
  const over = codePoints(value) - max;
  if (over <= 0) return { value, caret };
  // A caret inside a pair (never from a real field) counts as after it.
  let at = Math.min(Math.max(0, caret), value.length);
  if (at > 0 && at < value.length && /[\uD800-\uDBFF]/.test(value[at - 1]) && /[\uDC00-\uDFFF]/.test(value[at])) at++;
  const before = value.slice(0, at);
  const after = value.slice(at);
  const kept = head(before, Math.max(0, codePoints(before) - over));
  const left = over - (codePoints(before) - codePoints(kept));
  const tail = left > 0 ? head(after, codePoints(after) - left) : after;
  return { value: kept + tail, caret: kept.length };
}
