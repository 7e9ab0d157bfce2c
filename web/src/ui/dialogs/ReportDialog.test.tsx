import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { cleanup, fireEvent, render, screen, waitFor } from '@solidjs/testing-library';
import { setLanguage } from '../../i18n';
import { setRuntime } from '../../app/runtime';
import { fakeRuntime, refusal } from '../../../tests/fake-runtime';
import { ReportDialog } from './ReportDialog';

const ID = 'cd'.repeat(32);

beforeEach(() => setLanguage('en'));
afterEach(() => {
  cleanup();
  setRuntime(null);
});

describe('report dialog', () => {
  it('sends the chosen reason (spam until another is picked); a failure can be sent again', async () => {
    let fail = true;
    const { calls } = fakeRuntime({}, () => {
      if (fail) throw refusal('rateLimited');
    });
    render(() => <ReportDialog post={ID} author="bob" onClose={() => undefined} />);
    expect(screen.getByRole('dialog', { name: 'Report a post by @bob' })).toBeTruthy();
    expect((screen.getByRole('radio', { name: 'Spam' }) as HTMLInputElement).checked).toBe(true);
    fireEvent.click(screen.getByRole('button', { name: 'Report' }));
    await screen.findByText("The report didn't go through. Try again in a moment.");
    fail = false;
    fireEvent.click(screen.getByRole('radio', { name: 'Adult content not marked 18+' }));
    fireEvent.click(screen.getByRole('button', { name: 'Report' }));
    await screen.findByText('Thanks. The report was sent.');
    expect(calls.map((c) => c.args)).toEqual([
      [ID, 'spam'],
      [ID, 'unmarked18'],
    ]);
    await waitFor(() => expect(screen.getByRole('button', { name: 'Done' })).toBeTruthy());
  });
});
