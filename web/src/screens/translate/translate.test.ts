import { describe, expect, it } from 'vitest';
import { TranslateLanguages, defaultTranslateTarget, translatorPrompt } from './languages';
import { beginTranslation, withFinalText, withToken } from './translation';

describe('translation stream', () => {
  it('ignores a late token of an earlier request and lets the final text win', () => {
    const first = beginTranslation(1000);
    const streamed = withToken(first, { req_id: 'tr1000', content: 'Hel' });
    expect(streamed.text).toBe('Hel');

    const second = beginTranslation(2000);
    const late = withToken(second, { req_id: 'tr1000', content: 'lo' });
    expect(late).toBe(second);
    const own = withToken(late, { req_id: 'tr2000', content: 'Bon' });
    expect(own.text).toBe('Bon');
    expect(withFinalText(own, 'tr1000', 'Hello').text).toBe('Bon');
    expect(withFinalText(own, 'tr2000', 'Bonjour').text).toBe('Bonjour');
  });
});

describe('translator tables', () => {
  it('names the target in the prompt, word for word', () => {
    expect(translatorPrompt('Deutsch')).toBe(
      "You are a professional translator. Translate the user's text into Deutsch. Preserve meaning, tone and formatting (Markdown, line breaks, code). Output ONLY the translation, without comments or quotes.",
    );
  });

  it.each([
    ['en', 'Русский'],
    ['ru', 'English'],
    ['uk', 'English'],
  ])('an interface in %s starts with %s', (language, target) => {
    expect(defaultTranslateTarget(language)).toBe(target);
    expect(TranslateLanguages).toContain(target);
  });
});
