import { afterEach, describe, expect, it, vi } from 'vitest';
import { MicBlocked, recordVoice } from './prepare';

function fakeMic() {
  const tracks = [{ stop: vi.fn() }, { stop: vi.fn() }];
  const stream = { getTracks: () => tracks } as unknown as MediaStream;
  vi.stubGlobal('navigator', { mediaDevices: { getUserMedia: vi.fn(async () => stream) } });
  return tracks;
}

class FakeAudioContext {
  static closed = 0;
  createAnalyser() {
    return { fftSize: 0, getByteTimeDomainData: () => undefined };
  }
  createMediaStreamSource() {
    return { connect: () => undefined };
  }
  async close() {
    FakeAudioContext.closed++;
  }
}

function fakeRecorder(fail: 'construct' | 'start' | null) {
  class FakeMediaRecorder {
    static isTypeSupported = () => true;
    state = 'inactive';
    mimeType = 'audio/webm';
    ondataavailable: unknown = null;
    constructor() {
      if (fail === 'construct') throw new DOMException('not supported', 'NotSupportedError');
    }
    start() {
      if (fail === 'start') throw new DOMException('cannot start', 'InvalidStateError');
      this.state = 'recording';
    }
    stop() {
      this.state = 'inactive';
    }
  }
  vi.stubGlobal('MediaRecorder', FakeMediaRecorder);
}

afterEach(() => {
  vi.unstubAllGlobals();
  FakeAudioContext.closed = 0;
});

describe('voice recording hands the microphone back', () => {
  it.each(['construct', 'start'] as const)('when the recorder fails to %s', async (fail) => {
    const tracks = fakeMic();
    fakeRecorder(fail);
    vi.stubGlobal('AudioContext', FakeAudioContext);
    await expect(recordVoice(() => undefined)).rejects.toBeInstanceOf(MicBlocked);
    for (const t of tracks) expect(t.stop).toHaveBeenCalledTimes(1);
    if (fail === 'start') expect(FakeAudioContext.closed).toBe(1);
  });

  it('when the audio meter cannot be built', async () => {
    const tracks = fakeMic();
    fakeRecorder(null);
    vi.stubGlobal('AudioContext', class { constructor() { throw new Error('no audio'); } });
    await expect(recordVoice(() => undefined)).rejects.toBeInstanceOf(MicBlocked);
    for (const t of tracks) expect(t.stop).toHaveBeenCalledTimes(1);
  });

  it('keeps it while recording and releases it once on cancel', async () => {
    const tracks = fakeMic();
    fakeRecorder(null);
    vi.stubGlobal('AudioContext', FakeAudioContext);
    const recorder = await recordVoice(() => undefined);
    for (const t of tracks) expect(t.stop).not.toHaveBeenCalled();
    recorder.cancel();
    recorder.cancel();
    for (const t of tracks) expect(t.stop).toHaveBeenCalledTimes(1);
    expect(FakeAudioContext.closed).toBe(1);
  });
});
