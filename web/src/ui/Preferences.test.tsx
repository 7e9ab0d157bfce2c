import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { cleanup, fireEvent, render, screen, within } from '@solidjs/testing-library';
import { LanguageSwitch, ThemeSwitch } from './Preferences';
import { setLanguage } from '../i18n';
import { initTheme } from '../theme/theme';

beforeEach(() => {
  localStorage.clear();
  setLanguage('en');
  initTheme(null);
});
afterEach(cleanup);

const radio = (name: string) => screen.getByRole('radio', { name }) as HTMLInputElement;
const checked = (group: HTMLElement) => within(group).getAllByRole('radio').filter((r) => (r as HTMLInputElement).checked).map((r) => r.parentElement!.textContent);

describe('preference switches', () => {
  it('switches the language at once, marking the current code, and relabels the theme choice', () => {
    render(() => (
      <>
        <LanguageSwitch />
        <ThemeSwitch />
      </>
    ));
    fireEvent.click(radio('RU'));
    expect(radio('RU').checked).toBe(true);
    expect(radio('EN').checked).toBe(false);
    expect(localStorage.getItem('velt:lang')).toBe('ru');
    expect(screen.getByRole('radiogroup', { name: 'Язык' })).toBeTruthy();
    expect(screen.getByRole('radiogroup', { name: 'Тема' })).toBeTruthy();
  });

  it('stores and applies the chosen theme', () => {
    render(() => <ThemeSwitch />);
    expect(radio('Auto').checked).toBe(true);
    fireEvent.click(radio('Light'));
    expect(localStorage.getItem('velt:theme')).toBe('light');
    expect(document.documentElement.dataset.theme).toBe('light');
    expect(radio('Light').checked).toBe(true);
  });

  it('moves and chooses with the arrow keys, wrapping, and Home and End go to the ends', () => {
    render(() => (
      <>
        <ThemeSwitch />
        <LanguageSwitch />
      </>
    ));
    const theme = screen.getByRole('radiogroup', { name: 'Theme' });
    const steps: [string, string][] = [
      ['ArrowRight', 'Dark'], ['ArrowDown', 'Light'], ['ArrowRight', 'Auto'], ['ArrowLeft', 'Light'], ['ArrowUp', 'Dark'], ['Home', 'Auto'], ['End', 'Light'],
    ];
    radio('Auto').focus();
    for (const [key, then] of steps) {
      fireEvent.keyDown(document.activeElement!, { key });
      expect([key, (document.activeElement as HTMLInputElement).parentElement!.textContent]).toEqual([key, then]);
      expect(checked(theme)).toEqual([then]);
    }
    expect(localStorage.getItem('velt:theme')).toBe('light');
    // The two groups are separate: the language stays as it was, and one radio per group is checked.
    expect(radio('EN').checked).toBe(true);
    expect(radio('EN').name).not.toBe(radio('Light').name);
    expect(new Set(within(theme).getAllByRole('radio').map((r) => (r as HTMLInputElement).name)).size).toBe(1);
    fireEvent.keyDown(radio('EN'), { key: 'ArrowRight' });
    expect(radio('RU').checked).toBe(true);
    expect(localStorage.getItem('velt:lang')).toBe('ru');
    expect(radio('Светлая').checked).toBe(true);
  });
});
