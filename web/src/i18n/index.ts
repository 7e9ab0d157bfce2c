import { createSignal } from 'solid-js';
import { en, type MessageKey } from './en';
import { ru } from './ru';
import { readStored, writeStored } from '../app/storage';

export type { MessageKey } from './en';
export type Language = 'en' | 'ru';
export type Vars = Record<string, string | number | undefined>;

export const messages: Record<Language, Record<MessageKey, string>> = { en, ru };

const LANG_KEY = 'velt:lang';

/** The stored choice: "ru" selects Russian; anything else, or no storage, English. */
export function storedLanguage(): Language {
  return readStored(LANG_KEY) === 'ru' ? 'ru' : 'en';
}

const [current, setCurrent] = createSignal<Language>(storedLanguage());

/** The current language (reactive). */
export const language = current;

function markDocument(lang: Language): void {
  if (typeof document !== 'undefined') document.documentElement.lang = lang;
}

/** Reads the stored choice again and marks the document; called once before the first render. */
export function initLanguage(): Language {
  const lang = storedLanguage();
  setCurrent(lang);
  markDocument(lang);
  return lang;
}

export function setLanguage(lang: Language): void {
  setCurrent(lang);
  markDocument(lang);
  writeStored(LANG_KEY, lang);
}

const PLACEHOLDER = /\{([a-zA-Z]+)\}/g;

/** Fills "{name}" placeholders; a placeholder without a variable becomes empty. */
export function fill(text: string, vars?: Vars): string {
  return text.replace(PLACEHOLDER, (_, name: string) => {
    const v = vars?.[name];
    return v === undefined || v === null ? '' : String(v);
  });
}

/** The text of a key in the current language. Reading it in a reactive scope tracks the language. */
export function translate(key: MessageKey, vars?: Vars): string {
  return fill(messages[current()][key], vars);
}

/** A message cut around one of its variables: the text before, the word holding it, the text after. */
export interface AroundWord {
  before: string;
  word: string;
  after: string;
}

/**
 * The text of a key with the value of `name` and the characters touching it ("@" before a
 * username, the full stop after an address) as one word, so the page can keep that word whole.
 * Without the placeholder the whole text is `before`.
 */
export function translateAround(key: MessageKey, vars: Vars, name: string): AroundWord {
  const text = messages[current()][key];
  const at = text.indexOf(`{${name}}`);
  if (at < 0) return { before: fill(text, vars), word: '', after: '' };
  const head = fill(text.slice(0, at), vars);
  const tail = fill(text.slice(at + name.length + 2), vars);
  const lead = /\S*$/.exec(head)![0];
  const trail = /^\S*/.exec(tail)![0];
  return {
    before: head.slice(0, head.length - lead.length),
    word: lead + fill(`{${name}}`, vars) + trail,
    after: tail.slice(trail.length),
  };
}

export const t = translate;

/** Dates and times in the current language. */
export function formatDate(when: number | Date, options?: Intl.DateTimeFormatOptions): string {
  return new Intl.DateTimeFormat(current(), options).format(when);
}
