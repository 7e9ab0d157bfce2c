// A length limit on a text field counted in code points, as the core counts it. The browser's
// own `maxLength` counts UTF-16 units, so a title of 64 emoji could not even be typed.
import { fitText } from '../app/text';

type TextField = HTMLInputElement | HTMLTextAreaElement;

/**
 * Handlers for a field kept within `max` code points: whatever is typed or pasted past the
 * limit is cut at a code point, then `set` gets the value. An input method's text is cut
 * only once it is committed, so the composition itself is left alone.
 */
export function limitTo(max: number, set: (value: string) => void) {
  const apply = (el: TextField) => {
    const fitted = fitText(el.value, el.selectionStart ?? el.value.length, max);
    if (fitted.value !== el.value) {
      el.value = fitted.value;
      el.setSelectionRange(fitted.caret, fitted.caret);
    }
    set(fitted.value);
  };
  return {
    onInput: (e: InputEvent & { currentTarget: TextField }) => (e.isComposing ? set(e.currentTarget.value) : apply(e.currentTarget)),
    onCompositionEnd: (e: CompositionEvent & { currentTarget: TextField }) => apply(e.currentTarget),
  };
}
