// @vitest-environment happy-dom
import { act, createElement } from 'react';
import { createRoot, type Root } from 'react-dom/client';
import { beforeEach, describe, expect, it } from 'vitest';
import { installFakeBridge, type FakeControl } from '../../e2e/fake-bridge';
import { useEvent } from './useEvent';

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

let fake: FakeControl;
let heard: string[];

function Listener(props: { label: string }) {
  useEvent('notify', (payload) => heard.push(`${props.label}: ${payload.text}`));
  return null;
}

const settle = (ms = 0) => new Promise((resolve) => setTimeout(resolve, ms));

async function mount(label: string): Promise<Root> {
  const root = createRoot(document.createElement('div'));
  await act(async () => root.render(createElement(Listener, { label })));
  return root;
}

beforeEach(() => {
  heard = [];
});

describe('useEvent', () => {
  it('hears the event with the newest handler while mounted, and nothing after unmount', async () => {
    fake = installFakeBridge({});
    const root = await mount('первый');
    await act(async () => settle());
    fake.fire('notify', { text: 'a' });
    await act(async () => root.render(createElement(Listener, { label: 'второй' })));
    fake.fire('notify', { text: 'b' });
    await act(async () => settle());
    expect(fake.listenerCount('notify')).toBe(1);

    await act(async () => root.unmount());
    expect(fake.listenerCount('notify')).toBe(0);
    fake.fire('notify', { text: 'c' });
    await settle();
    expect(heard).toEqual(['первый: a', 'второй: b']);
  });

  it('removes a listener whose subscription is answered after the unmount', async () => {
    fake = installFakeBridge({ 'listen:notify': { ok: null, delay: 20 } });
    const root = await mount('ушедший');
    await act(async () => root.unmount());
    await settle(40);
    expect(fake.listenerCount('notify')).toBe(0);
    fake.fire('notify', { text: 'поздно' });
    await settle();
    expect(heard).toEqual([]);
  });
});
