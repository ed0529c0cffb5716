// A streamed translation: tokens count only while their request is the current one, so a late
// token of an earlier request cannot leak into the next translation.

export interface Translation {
  requestId: string;
  text: string;
}

export function beginTranslation(now: number): Translation {
  return { requestId: 'tr' + now, text: '' };
}

export function withToken(translation: Translation, token: { req_id: string; content: string }): Translation {
  if (token.req_id !== translation.requestId) return translation;
  return { ...translation, text: translation.text + token.content };
}

/** The call's full text replaces what streamed, but only for the request that is still current. */
export function withFinalText(translation: Translation, requestId: string, text: string): Translation {
  if (requestId !== translation.requestId) return translation;
  return { ...translation, text };
}
