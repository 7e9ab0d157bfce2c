// Device links seen from an account's existing device: the "New sign-in" requests, their
// approval (a fresh backup first, then the account handed over) and denial.
import { state, setState, type LinkRequest } from './state';
import { client, hex, rt } from './runtime';
import { makeBackup } from './backup';

export function addLinkRequest(request: LinkRequest): void {
  const key = hex(request.deviceKey);
  if (state.links.some((l) => hex(l.deviceKey) === key)) return;
  const { deviceKey, linkKey, label, code } = request;
  setState('links', (links) => [...links, { deviceKey, linkKey, label, code }]);
}

function dropRequest(request: LinkRequest): void {
  const key = hex(request.deviceKey);
  setState('links', (links) => links.filter((l) => hex(l.deviceKey) !== key));
}

export async function approveLink(request: LinkRequest): Promise<void> {
  try {
    await makeBackup();
  } catch (error) {
    console.warn('backup failed', error);
  }
  const { certificate, bundle } = client().approve(request.deviceKey, request.linkKey, new Uint8Array(0));
  await rt().wire('home', 'frameApproveLink', request.deviceKey, certificate, bundle);
  dropRequest(request);
}

export function denyLink(request: LinkRequest): void {
  dropRequest(request);
  rt().wire('home', 'frameDenyLink', request.deviceKey).catch(() => undefined);
}
