import { createUniqueId, For, type JSX } from 'solid-js';
import { language, setLanguage, translate, type Language } from '../i18n';
import { setTheme, themeChoice, type ThemeChoice } from '../theme/theme';

const NEXT: Record<string, number> = { ArrowRight: 1, ArrowDown: 1, ArrowLeft: -1, ArrowUp: -1 };

/**
 * A row of pills that is a real radio group: one Tab stop (the chosen one), the arrow keys
 * move round it and choose as they go, Home and End go to the ends.
 */
function PillChoice<T extends string>(props: {
  label: string;
  options: readonly T[];
  text: (value: T) => string;
  current: () => T;
  choose: (value: T) => void;
}): JSX.Element {
  // Its own name, so two of these on one page never join into one group.
  const name = 'choice-' + createUniqueId();
  const inputs: HTMLInputElement[] = [];
  const onKeyDown = (e: KeyboardEvent) => {
    const count = props.options.length;
    const at = inputs.indexOf(e.target as HTMLInputElement);
    if (at < 0 || e.altKey || e.ctrlKey || e.metaKey) return;
    let to: number;
    if (e.key in NEXT) to = (at + NEXT[e.key]! + count) % count;
    else if (e.key === 'Home') to = 0;
    else if (e.key === 'End') to = count - 1;
    else return;
    e.preventDefault();
    inputs[to]!.focus();
    props.choose(props.options[to]!);
  };
  return (
    <div class="segmented" role="radiogroup" aria-label={props.label} onKeyDown={onKeyDown}>
      <For each={props.options}>
        {(value, i) => (
          <label classList={{ on: props.current() === value }}>
            <input
              ref={(el) => (inputs[i()] = el)}
              type="radio"
              name={name}
              value={value}
              checked={props.current() === value}
              onChange={() => props.choose(value)}
            />
            {props.text(value)}
          </label>
        )}
      </For>
    </div>
  );
}

const LANGUAGES: readonly Language[] = ['en', 'ru'];

/** EN | RU, the current one chosen. */
export function LanguageSwitch(): JSX.Element {
  return <PillChoice label={translate('language')} options={LANGUAGES} text={(code) => code.toUpperCase()} current={language} choose={setLanguage} />;
}

const THEMES: readonly ThemeChoice[] = ['auto', 'dark', 'light'];
const THEME_LABELS = { auto: 'themeAuto', dark: 'themeDark', light: 'themeLight' } as const;

export function ThemeSwitch(): JSX.Element {
  return <PillChoice label={translate('theme')} options={THEMES} text={(t) => translate(THEME_LABELS[t])} current={themeChoice} choose={setTheme} />;
}
