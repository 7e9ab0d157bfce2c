// A small in-process mailbox switch for the Node tests: devices of several accounts, the
// directory records the server would hand out, and a queue per mailbox that each outgoing
// envelope is routed to. Delivering runs the device's receive, routes its replies, learns
// missing accounts as the web application does, and (when asked to) restarts the device from
// its saved state after every step.
import type { ChatEvent, Core, JsAccount, JsPackage, OutgoingEnvelope, ReceiveResult, SendResult, VeltClient } from "../index";

export const hex = (b: Uint8Array) => Array.from(b, (x) => x.toString(16).padStart(2, "0")).join("");

export interface Device {
  name: string;
  client: VeltClient;
}

type TestClient = VeltClient & {
  testOtherDevice(): VeltClient;
  testDirectoryDevice(): { deviceKey: Uint8Array; mailbox: Uint8Array; certificate: Uint8Array; label: string };
};
const test = (c: VeltClient) => c as TestClient;

export class MailboxSwitch {
  readonly devices = new Map<string, Device>();
  dropped = 0;
  private readonly queues = new Map<string, Uint8Array[]>();

  constructor(
    private readonly core: Core,
    private readonly restart = false,
  ) {}

  account(user: string, name: string): Device {
    const client = this.core.VeltClient.newDevice();
    client.initAccount(user);
    return this.add(name, client);
  }

  deviceOf(first: Device, name: string): Device {
    return this.add(name, test(first.client).testOtherDevice());
  }

  get(name: string): Device {
    const d = this.devices.get(name);
    if (!d) throw new Error(`no device ${name}`);
    return d;
  }

  directory(user: string): JsAccount {
    const mine = [...this.devices.values()].filter((d) => d.client.username === user);
    return {
      username: user,
      rootKey: Uint8Array.from(Buffer.from(mine[0]!.client.fingerprint, "hex")),
      devices: mine.map((d) => ({ ...test(d.client).testDirectoryDevice(), label: d.name })),
    };
  }

  claim(d: Device): JsPackage {
    // The publishing frame carries the one new package: body = request, kind, count 1, then
    // the package as a length-prefixed byte string.
    const frame = d.client.framePublishKeyPackages(1, 1);
    const body = frame.subarray(4);
    let i = 3;
    let len = 0;
    for (let shift = 0; ; shift += 7) {
      const b = body[i++]!;
      len |= (b & 0x7f) << shift;
      if (!(b & 0x80)) break;
    }
    return { deviceKey: d.client.deviceKey, keyPackage: body.slice(i, i + len) };
  }

  claimAll(user: string, except?: Device): JsPackage[] {
    return [...this.devices.values()].filter((d) => d.client.username === user && d !== except).map((d) => this.claim(d));
  }

  post(out: OutgoingEnvelope[] | SendResult | ReceiveResult): void {
    const list = Array.isArray(out) ? out : out.outgoing;
    for (const o of list) {
      const q = this.queues.get(hex(o.to)) ?? [];
      q.push(o.payload);
      this.queues.set(hex(o.to), q);
    }
  }

  queue(d: Device): Uint8Array[] {
    const q = this.queues.get(hex(this.mailbox(d))) ?? [];
    this.queues.set(hex(this.mailbox(d)), q);
    return q;
  }

  receive(d: Device, payload: Uint8Array): ReceiveResult {
    const r = d.client.receive(payload);
    this.post(r);
    this.reload(d);
    return r;
  }

  /** Delivers until every queue is empty; the events per device (refused deliveries counted in `dropped`). */
  settle(): Map<string, ChatEvent[]> {
    const events = new Map<string, ChatEvent[]>();
    for (let busy = true; busy; ) {
      busy = false;
      for (const d of this.devices.values()) {
        const q = this.queue(d);
        if (q.length === 0) continue;
        busy = true;
        // A delivery that receive refuses is dropped, as the web application drops it.
        try {
          const r = this.receive(d, q.shift()!);
          events.set(d.name, [...(events.get(d.name) ?? []), ...r.events]);
        } catch {
          this.dropped++;
        }
        for (const user of d.client.missingAccounts()) this.post(d.client.learn(this.directory(user)));
        this.reload(d);
      }
    }
    return events;
  }

  reload(d: Device): void {
    if (!this.restart) return;
    const saved = d.client.save();
    d.client.free();
    d.client = this.core.VeltClient.load(saved);
  }

  mailbox(d: Device): Uint8Array {
    return test(d.client).testDirectoryDevice().mailbox;
  }

  private add(name: string, client: VeltClient): Device {
    const d = { name, client };
    this.devices.set(name, d);
    return d;
  }
}
