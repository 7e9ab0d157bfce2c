import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { cleanup, fireEvent, render, screen, within } from '@solidjs/testing-library';
import { ApprovalDialog } from './ApprovalDialog';
import { Dialog } from './Dialog';
import { initialState, setState, state } from '../../app/state';
import { setRuntime } from '../../app/runtime';
import { setLanguage } from '../../i18n';
import { fakeRuntime, refusal } from '../../../tests/fake-runtime';
import { receiveTask } from '../../app/receive';

const request = (n: number) => ({ deviceKey: new Uint8Array(32).fill(n), linkKey: new Uint8Array(32).fill(9), label: `Firefox on Linux ${n}`, code: `12${n} 456` });

beforeEach(() => {
  setState(initialState());
  setLanguage('en');
});
afterEach(() => {
  cleanup();
  setRuntime(null);
});

describe('the approval dialog', () => {
  it('shows one request at a time with its code, and denies it however it is closed', () => {
    const { calls } = fakeRuntime({});
    setState('links', [request(1), request(2), request(3), request(4)]);
    render(() => <ApprovalDialog />);
    const closes: [string, () => void][] = [
      ['Escape', () => fireEvent.keyDown(document, { key: 'Escape' })],
      ['close button', () => fireEvent.click(screen.getByRole('button', { name: 'Close' }))],
      ['backdrop', () => fireEvent.click(document.querySelector('.dialog-backdrop') as Element)],
      ['Deny', () => fireEvent.click(screen.getByRole('button', { name: 'Deny' }))],
    ];
    for (const [n, [, close]] of closes.entries()) {
      const dialog = screen.getByRole('alertdialog', { name: 'New sign-in' });
      expect(dialog.textContent).toContain(`Firefox on Linux ${n + 1} wants to join your account.`);
      expect(screen.getByLabelText('Code').textContent).toBe(`12${n + 1} 456`);
      close();
      expect(state.links).toHaveLength(3 - n);
    }
    expect(screen.queryByRole('alertdialog')).toBeNull();
    expect(calls.map((c) => [c.line, c.name, c.args[0]])).toEqual([1, 2, 3, 4].map((n) => ['home', 'frameDenyLink', new Uint8Array(32).fill(n)]));
  });

  it('over another dialog, Escape denies the request and leaves the dialog beneath open', () => {
    const { calls } = fakeRuntime({});
    const closed = vi.fn();
    render(() => (
      <>
        <Dialog title="Settings" onClose={closed}>
          <p>beneath</p>
        </Dialog>
        <ApprovalDialog />
      </>
    ));
    setState('links', [request(1)]);
    screen.getByRole('alertdialog', { name: 'New sign-in' });
    fireEvent.keyDown(document, { key: 'Escape' });
    expect(state.links).toHaveLength(0);
    expect(calls.filter((c) => c.name === 'frameDenyLink')).toHaveLength(1);
    expect(closed).not.toHaveBeenCalled();
    fireEvent.keyDown(document, { key: 'Escape' });
    expect(closed).toHaveBeenCalledTimes(1);
  });

  it('approves with the request\'s keys and an empty payload', async () => {
    const approve = vi.fn(() => ({ certificate: new Uint8Array(64), bundle: new Uint8Array(94) }));
    const { calls } = fakeRuntime({ approve, sealBackup: () => new Uint8Array(28) });
    setState('links', [request(1)]);
    render(() => <ApprovalDialog />);
    fireEvent.click(screen.getByRole('button', { name: 'Approve' }));
    await vi.waitFor(() => expect(state.links).toHaveLength(0));
    expect(approve).toHaveBeenCalledWith(request(1).deviceKey, request(1).linkKey, new Uint8Array(0));
    expect(calls.find((c) => c.name === 'frameApproveLink')?.line).toBe('home');
  });

  it('shows in the dialog why an approval failed, and keeps the request for another try', async () => {
    const approve = vi.fn(() => ({ certificate: new Uint8Array(64), bundle: new Uint8Array(94) }));
    fakeRuntime({ approve, sealBackup: () => new Uint8Array(28) }, (call) => {
      if (call.name === 'frameApproveLink') throw refusal('rateLimited');
    });
    vi.spyOn(console, 'warn').mockImplementation(() => undefined);
    // An error from before the request came is not the dialog's.
    setState('error', { key: 'cantStart' });
    setState('links', [request(1)]);
    render(() => <ApprovalDialog />);
    const dialog = screen.getByRole('alertdialog', { name: 'New sign-in' });
    expect(within(dialog).queryByRole('alert')).toBeNull();
    fireEvent.click(screen.getByRole('button', { name: 'Approve' }));
    await vi.waitFor(() => expect(within(dialog).getByRole('alert').textContent).toBe('Slow down a little and try again.'));
    expect(state.links).toHaveLength(1);
    expect((screen.getByRole('button', { name: 'Approve' }) as HTMLButtonElement).disabled).toBe(false);
  });

  it('says so when another device of the account answered first, and then only closes, denying nothing', async () => {
    const approve = vi.fn(() => ({ certificate: new Uint8Array(64), bundle: new Uint8Array(94) }));
    const { calls } = fakeRuntime({ approve, sealBackup: () => new Uint8Array(28) }, (call) => {
      if (call.name === 'frameApproveLink' || call.name === 'frameDenyLink') throw refusal('notFound');
      if (call.name === 'frameLookup') return { account: { username: 'anna', rootKey: new Uint8Array(32), devices: [] } };
    });
    setState('links', [request(1), request(2)]);
    render(() => <ApprovalDialog />);
    fireEvent.click(screen.getByRole('button', { name: 'Approve' }));
    const dialog = screen.getByRole('alertdialog', { name: 'New sign-in' });
    await vi.waitFor(() => expect(within(dialog).getByRole('alert').textContent).toBe('Another device of your account already answered this sign-in.'));
    expect(screen.queryByRole('button', { name: 'Approve' })).toBeNull();
    // The dialog's own row now holds only its Close button.
    fireEvent.click(within(dialog.querySelector('.row') as HTMLElement).getByRole('button', { name: 'Close' }));
    // The next request shows; nothing was denied or added for the one that went.
    expect(state.links.map((l) => l.label)).toEqual(['Firefox on Linux 2']);
    expect(state.error).toBeNull();
    expect(screen.getByRole('alertdialog', { name: 'New sign-in' }).textContent).toContain('Firefox on Linux 2');
    await new Promise((ok) => setTimeout(ok, 10));
    expect(calls.map((c) => c.name)).toEqual(['frameApproveLink']);

    // Denying one that was answered elsewhere (maybe let in) says so too, with the list looked up again.
    fireEvent.click(screen.getByRole('button', { name: 'Deny' }));
    await vi.waitFor(() => expect(state.error).toEqual({ key: 'signinAnswered' }));
    await vi.waitFor(() => expect(calls.map((c) => c.name)).toEqual(['frameApproveLink', 'frameDenyLink', 'frameLookup']));
    expect(screen.queryByRole('alertdialog')).toBeNull();
  });

  it("goes away once a chat's devices change and the account lists the device: another device approved it", async () => {
    const key = (n: number) => new Uint8Array(32).fill(n);
    let listed: Uint8Array[] = [key(7)];
    const client = {
      missingAccounts: () => [],
      receive: () => ({ events: [{ type: 'updated', chatId: 'g' }], outgoing: [] }),
      chats: () => [],
    };
    const { calls } = fakeRuntime(client, (call) => {
      if (call.name === 'frameLookup') return { account: { username: 'anna', rootKey: key(5), devices: listed.map((d) => ({ deviceKey: d, mailbox: d, certificate: new Uint8Array(64), label: 'x' })) } };
    });
    setState('me', 'anna');
    render(() => <ApprovalDialog />);
    // No request waiting: a change of devices costs no lookup.
    await receiveTask(1, false, new Uint8Array([1]));
    expect(calls.filter((c) => c.name === 'frameLookup')).toHaveLength(0);
    setState('links', [request(1), request(2)]);
    // Still waiting on the server: the request stays.
    await receiveTask(2, false, new Uint8Array([1]));
    await vi.waitFor(() => expect(calls.filter((c) => c.name === 'frameLookup')).toHaveLength(1));
    expect(state.links).toHaveLength(2);
    listed = [key(7), key(1)];
    await receiveTask(3, false, new Uint8Array([1]));
    await vi.waitFor(() => expect(state.links.map((l) => l.label)).toEqual(['Firefox on Linux 2']));
    expect(screen.getByRole('alertdialog', { name: 'New sign-in' }).textContent).toContain('Firefox on Linux 2');
    // The settings list follows the same lookup.
    expect(state.devices.map((d) => d.deviceKey[0])).toEqual([7, 1]);
    expect(calls.some((c) => c.name === 'frameDenyLink' || c.name === 'frameApproveLink')).toBe(false);
  });
});
