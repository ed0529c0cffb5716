import { describe, expect, it } from 'vitest';
import { usePageSession, type OpenedPage } from './harness';
import { bootReplies } from './replies';
import { UNFOCUSED_GRACE_MS, UNTOUCHED_GRACE_MS } from '../src/ui/stillWhenAway';

const open = usePageSession();
let opened: OpenedPage | null = null;

const stored = { setup_done: true, island: false };

async function bootedMain(): Promise<OpenedPage> {
  const o = await open('index.html', bootReplies({ get_settings: { ok: stored } }));
  await o.page.locator('.app .sidebar').waitFor();
  // The window is drawn before the start-up subscribes; `admin-auto` is its last subscription.
  await expect.poll(() => o.listenerCount('admin-auto')).toBe(1);
  return o;
}

/** The open chat's streaming cursor blinks for as long as the answer streams. */
async function streamingCursor(o: OpenedPage) {
  await o.page.locator('.chat-item', { hasText: 'Привет' }).click();
  await expect.poll(() => o.listenerCount('chat-token')).toBe(1);
  await o.fire('chat-token', { chat_id: 1, content: 'Ответ', thinking: '' });
  const cursor = o.page.locator('.msg.live .cursor');
  await cursor.waitFor();
  return () =>
    cursor.evaluate((node) => {
      const style = getComputedStyle(node, '::after');
      return [style.animationName, style.animationPlayState];
    });
}

const bodyColours = (o: OpenedPage) =>
  o.page.evaluate(() => {
    const style = getComputedStyle(document.body);
    return [style.backgroundColor, style.color];
  });

describe('appearance', () => {
  it.each([
    ['midnight', 'rgb(8, 11, 18)', 'rgb(230, 237, 248)'],
    ['ocean', 'rgb(6, 16, 36)', 'rgb(230, 237, 248)'],
    ['amoled', 'rgb(0, 0, 0)', 'rgb(230, 237, 248)'],
    ['light', 'rgb(238, 243, 251)', 'rgb(13, 26, 51)'],
  ])('the %s theme colours the window', async (theme, background, text) => {
    opened = await bootedMain();
    await opened.page.locator('.nav-item', { hasText: 'Модели' }).click();
    await opened.fire('settings-changed', { ...stored, theme, accent: '#3478ff', radius: 14 });
    await expect.poll(() => bodyColours(opened!)).toEqual([background, text]);
    await opened.fire('notify', { text: 'Тема: ' + theme });
    await opened.page.locator('.toast').waitFor();
    await opened.screenshot(`theme-${theme}`);
  });

  it('switches every text at once with the language, and reads unknown languages as Russian', async () => {
    opened = await bootedMain();
    const saves = async () => (await opened!.names()).filter((name) => name === 'save_settings').length;
    const savedAtBoot = await saves();
    const nav = () => opened!.page.locator('.nav-item').allInnerTexts();
    expect((await nav()).at(-1)).toBe('Настройки');
    for (const [language, settings, welcome] of [
      ['uk', 'Налаштування', 'Чим можу допомогти?'],
      ['en', 'Settings', 'How can I help?'],
      ['de', 'Настройки', 'Чем могу помочь?'],
    ]) {
      await opened.fire('settings-changed', { ...stored, language });
      await expect.poll(async () => (await nav()).at(-1)).toBe(settings);
      expect(await opened.page.locator('.hero h1').innerText()).toBe(welcome);
      if (language === 'en') await opened.screenshot('language-en');
    }
    expect(await saves()).toBe(savedAtBoot);
  });

  it('turns animations off at once and keeps panels solid without blur', async () => {
    opened = await bootedMain();
    const cursor = await streamingCursor(opened);
    expect((await cursor())[0]).toBe('blink');
    await opened.fire('settings-changed', { ...stored, animations: false, blur: false, accent: '#e11d48' });
    await expect.poll(async () => (await cursor())[0]).toBe('none');
    const root = await opened.page.evaluate(() => ({
      classes: document.documentElement.className,
      accent: getComputedStyle(document.querySelector('.logo-mark')!).backgroundColor,
    }));
    expect(root.classes.split(' ').sort()).toEqual(['no-anim', 'no-blur']);
    expect(root.accent).toBe('rgb(225, 29, 72)');
  });

  it('pauses endless animations when the window is hidden, and honours reduced motion', async () => {
    opened = await bootedMain();
    const orb = await streamingCursor(opened);
    expect(await orb()).toEqual(['blink', 'running']);
    await opened.page.evaluate(() => {
      Object.defineProperty(document, 'hidden', { configurable: true, get: () => true });
      document.dispatchEvent(new Event('visibilitychange'));
    });
    expect(await orb()).toEqual(['blink', 'paused']);
    await opened.page.evaluate(() => {
      Object.defineProperty(document, 'hidden', { configurable: true, get: () => false });
      document.dispatchEvent(new Event('visibilitychange'));
    });
    await opened.page.emulateMedia({ reducedMotion: 'reduce' });
    expect((await orb())[0]).toBe('none');
  });
});

describe('the orb', () => {
  /** The orb of the setup wizard, and a look at its animation. */
  async function wizardOrb(o: OpenedPage) {
    const orb = o.page.locator('.hero .orb');
    await orb.waitFor();
    return () =>
      orb.evaluate((node) => {
        const style = getComputedStyle(node);
        return [style.animationName, style.animationPlayState];
      });
  }

  const setFocus = (o: OpenedPage, focused: boolean) =>
    o.page.evaluate((has) => {
      document.hasFocus = () => has;
      window.dispatchEvent(new Event(has ? 'focus' : 'blur'));
    }, focused);

  const setHidden = (o: OpenedPage, hidden: boolean) =>
    o.page.evaluate((is) => {
      Object.defineProperty(document, 'hidden', { configurable: true, get: () => is });
      document.dispatchEvent(new Event('visibilitychange'));
    }, hidden);

  it('floats by moving a painted layer: only transform changes, and no shadow or filter is drawn', async () => {
    opened = await open('index.html', bootReplies({ get_settings: { ok: {} } }));
    await wizardOrb(opened);
    const look = await opened.page.locator('.hero .orb').evaluate((node) => {
      const animated = node
        .getAnimations()
        .flatMap((animation) => (animation.effect as KeyframeEffect).getKeyframes())
        .flatMap((frame) => Object.keys(frame))
        .filter((key) => !['offset', 'computedOffset', 'easing', 'composite'].includes(key));
      const drawn = [node, '::before', '::after'].map((part) => {
        const style = typeof part === 'string' ? getComputedStyle(node, part) : getComputedStyle(part);
        return [style.boxShadow, style.filter];
      });
      return { animated: [...new Set(animated)], drawn };
    });
    expect(look.animated).toEqual(['transform']);
    expect(look.drawn).toEqual([
      ['none', 'none'],
      ['none', 'none'],
      ['none', 'none'],
    ]);
    await opened.screenshot('wizard-orb');
  });

  it('stops when hidden, unfocused for a while or untouched for a while, and under reduced motion', async () => {
    opened = await open('index.html', bootReplies({ get_settings: { ok: {} } }));
    const orb = await wizardOrb(opened);
    const page = opened.page;
    await setFocus(opened, true);
    await page.mouse.move(10, 10);
    expect(await orb()).toEqual(['orb', 'running']);

    await setHidden(opened, true);
    expect(await orb()).toEqual(['orb', 'paused']);
    await setHidden(opened, false);
    expect(await orb()).toEqual(['orb', 'running']);

    await setFocus(opened, false);
    await page.clock.runFor(UNFOCUSED_GRACE_MS - 500);
    expect(await orb()).toEqual(['orb', 'running']);
    await page.clock.runFor(1000);
    expect(await orb()).toEqual(['orb', 'paused']);
    await setFocus(opened, true);
    expect(await orb()).toEqual(['orb', 'running']);

    await page.mouse.move(20, 20);
    await page.clock.runFor(UNTOUCHED_GRACE_MS - 500);
    expect(await orb()).toEqual(['orb', 'running']);
    await page.clock.runFor(1000);
    expect(await orb()).toEqual(['orb', 'paused']);
    await page.mouse.move(30, 30);
    expect(await orb()).toEqual(['orb', 'running']);

    await page.emulateMedia({ reducedMotion: 'reduce' });
    expect((await orb())[0]).toBe('none');
  });
});

describe('island and overlay pages', () => {
  it('the island loads its settings and follows their theme', async () => {
    opened = await open('island.html', { get_settings: { ok: { theme: 'light' } } }, {
      width: 420,
      height: 80,
    });
    await opened.page.locator('.island').waitFor();
    await expect
      .poll(() => opened!.page.evaluate(() => document.documentElement.dataset.theme))
      .toBe('light');
    expect(await opened.page.evaluate(() => getComputedStyle(document.body).backgroundColor)).toBe(
      'rgba(0, 0, 0, 0)',
    );
    await expect.poll(() => opened!.listenerCount('settings-changed')).toBe(1);
    await opened.fire('settings-changed', { theme: 'ocean' });
    await expect
      .poll(() => opened!.page.evaluate(() => document.documentElement.dataset.theme))
      .toBe('ocean');
    expect((await opened.names()).slice(0, 3)).toEqual(['get_settings', 'quick_chat_id', 'listen:settings-changed']);
    expect(await opened.calls()).not.toContainEqual(expect.objectContaining({ name: 'save_settings' }));
  });

  it('the overlay calls no command and loads no stylesheet', async () => {
    opened = await open('overlay.html', {});
    await opened.page.locator('[data-window="overlay"]').waitFor({ state: 'attached' });
    await expect.poll(opened.names).toEqual(['listen:overlay-draw']);
    expect(await opened.page.locator('link[rel="stylesheet"]').count()).toBe(0);
  });
});
