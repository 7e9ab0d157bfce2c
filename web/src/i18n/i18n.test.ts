import { afterEach, describe, expect, it, vi } from 'vitest';
import { en } from './en';
import { ru } from './ru';
import * as i18n from './index';

const placeholders = (text: string) => [...text.matchAll(/\{([a-zA-Z]+)\}/g)].map((m) => m[1]).sort();

// The module keeps one current language; each test starts it as a page start would.
async function freshModule() {
  i18n.initLanguage();
  return i18n;
}

afterEach(() => localStorage.clear());

describe('message table', () => {
  it('has the same 315 keys and the same placeholders in English and Russian', () => {
    expect(Object.keys(en)).toHaveLength(315);
    expect(Object.keys(ru).sort()).toEqual(Object.keys(en).sort());
    const mismatched = Object.keys(en).filter(
      (k) => placeholders(en[k as keyof typeof en]).join() !== placeholders(ru[k as keyof typeof en]).join(),
    );
    expect(mismatched).toEqual([]);
    const empty = Object.entries({ ...en }).filter(([k, v]) => !v.trim() || !ru[k as keyof typeof en].trim());
    expect(empty).toEqual([]);
  });

  it('puts the member count first in English and after the label in Russian', async () => {
    await freshModule();
    expect(i18n.translate('membersCount', { n: 5 })).toBe('5 members');
    i18n.setLanguage('ru');
    expect(i18n.translate('membersCount', { n: 5 })).toBe('Участников: 5');
  });

  it('fills every placeholder, leaving a missing variable empty', async () => {
    const { fill } = await freshModule();
    expect(fill('@{by} added @{name}', { by: 'ann', name: 'bob' })).toBe('@ann added @bob');
    expect(fill('@{by} added @{name}', { by: 'ann' })).toBe('@ann added @');
    expect(fill('{n}{n}', { n: 0 })).toBe('00');
  });
});

describe('a word kept whole', () => {
  it.each([
    ['en', 'codeSent', { email: 'long-name@example.org' }, 'email', ['We sent a code to ', 'long-name@example.org.', '']],
    ['ru', 'codeSent', { email: 'a-b@c.d' }, 'email', ['Мы отправили код на ', 'a-b@c.d.', '']],
    ['en', 'noticeAdded', { by: 'ann', name: 'bob' }, 'name', ['@ann added ', '@bob', '']],
    ['en', 'noticeAdded', { by: 'ann', name: 'bob' }, 'by', ['', '@ann', ' added @bob']],
    ['en', 'leaveCircleConfirm', { name: 'ada' }, 'name', ['Leave ', "@ada's", " circle? You'll keep what you've read, but not see new circle posts."]],
    ['en', 'signedInAs', { email: 'x@y.z' }, 'name', ['Signed in as x@y.z', '', '']],
  ] as const)('%s %s around {%s}', async (lang, key, vars, name, [before, word, after]) => {
    const { setLanguage, translateAround, translate } = await freshModule();
    setLanguage(lang);
    const parts = translateAround(key, vars, name);
    expect(parts).toEqual({ before, word, after });
    expect(parts.before + parts.word + parts.after).toBe(translate(key, vars));
  });
});

describe('language', () => {
  it.each([
    ['ru', 'ru', 'Открыть здесь'],
    ['de', 'en', 'Use here'],
    [null, 'en', 'Use here'],
  ])('stored %s starts in %s', async (stored, lang, text) => {
    if (stored) localStorage.setItem('velt:lang', stored);
    expect(i18n.initLanguage()).toBe(lang);
    expect(document.documentElement.lang).toBe(lang);
    expect(i18n.translate('useHere')).toBe(text);
  });

  it('stores a new choice and marks the document', async () => {
    await freshModule();
    i18n.setLanguage('ru');
    expect(localStorage.getItem('velt:lang')).toBe('ru');
    expect(document.documentElement.lang).toBe('ru');
    expect(i18n.language()).toBe('ru');
  });

  it('falls back to English when storage refuses access', async () => {
    localStorage.setItem('velt:lang', 'ru');
    const refuse = () => {
      throw new Error('SecurityError');
    };
    vi.stubGlobal('localStorage', { getItem: refuse, setItem: refuse, removeItem: refuse });
    try {
      expect(i18n.initLanguage()).toBe('en');
      expect(() => i18n.setLanguage('ru')).not.toThrow();
    } finally {
      vi.unstubAllGlobals();
    }
  });
});
