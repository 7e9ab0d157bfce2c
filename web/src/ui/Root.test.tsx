import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { cleanup, fireEvent, render, screen } from '@solidjs/testing-library';
import { Root } from './Root';
import { initialState, setState, showError } from '../app/state';
import { setLanguage } from '../i18n';

beforeEach(() => {
  setState(initialState());
  setLanguage('en');
});
afterEach(cleanup);

describe('root view', () => {
  it('shows only the word mark while loading', () => {
    const { container } = render(() => <Root onUseHere={() => undefined} />);
    expect(container.textContent).toBe('Velt');
    // A start that cannot go on says why under the word mark.
    showError('storeDamaged');
    expect(screen.getByRole('alert').textContent).toBe('The data on this device is damaged and cannot be opened.');
  });

  it('shows the elsewhere card, whose button moves the session here', () => {
    const onUseHere = vi.fn();
    render(() => <Root onUseHere={onUseHere} />);
    setState('phase', 'elsewhere');
    expect(screen.getByText(/Velt is open in another tab or window\./)).toBeTruthy();
    fireEvent.click(screen.getByRole('button', { name: 'Use here' }));
    expect(onUseHere).toHaveBeenCalledOnce();
  });

  it('switches texts with the language without a reload', () => {
    render(() => <Root onUseHere={() => undefined} />);
    setState('phase', 'elsewhere');
    setLanguage('ru');
    expect(screen.getByRole('button').textContent).toBe('Открыть здесь');
  });

  it('shows the current error in the onboarding placeholder', () => {
    render(() => <Root onUseHere={() => undefined} />);
    setState('phase', 'onboarding');
    showError('stateReset');
    expect(screen.getByRole('alert').textContent).toBe(
      'Velt was updated and the old test data could not be kept. Please sign up again.',
    );
  });
});
