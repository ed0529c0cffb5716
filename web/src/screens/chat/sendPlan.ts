// Which model answers a message and with which chat options, for the single-model paths; the
// checks before it. Plain decisions: the send operation does the calls.
import type { ChatOpts } from '../../api/types';
import { lookupText } from '../../i18n';
import { identityPrompt } from '../../models/branded';
import {
  identifyModel,
  modelName,
  type InstalledModel,
} from '../../models/catalog';
import { modeChatOptions, routeModel, type Route } from '../../models/router';
import type { Settings } from '../../stores/settings';

export const CLOUD_BACKOFF_MS = 120_000;

export function cloudUsable(settings: Settings, online: boolean, now: number, backoffUntil: number): boolean {
  return Boolean(settings.cloud_enabled) && Boolean(settings.allow_internet) && online && now > backoffUntil;
}

/** With the cloud on but out of reach, only the bit family answers, when it is installed. */
export function usableInstalled(
  settings: Settings,
  installed: readonly InstalledModel[],
  usable: boolean,
): InstalledModel[] {
  if (!settings.cloud_enabled || usable) return [...installed];
  const bit = installed.filter((model) => {
    const name = modelName(model);
    return name.startsWith('norvala-bit') || identifyModel(name, settings)?.family.id === 'bit';
  });
  return bit.length > 0 ? bit : [...installed];
}

/** A rejected cloud answer that means the server is out of reach. */
export function isCloudConnectionError(error: string): boolean {
  return /Нет связи|connect|dns|timed out|error sending/i.test(error);
}

export interface PlanInput {
  settings: Settings;
  /** The message with its document blocks. */
  message: string;
  images: number;
  kb: boolean;
  installed: readonly InstalledModel[];
  visionTags: readonly string[];
  toolTags: readonly string[];
  cloudUsable: boolean;
  defaultModel: string;
}

export type SendPlan =
  | { ok: false; error: string }
  | { ok: true; route: Route; opts: ChatOpts; helper: string | null; warn: string | null };

function singleModelRoute(input: PlanInput): Route | { error: string } | null {
  const { settings, message, images, kb, visionTags, defaultModel } = input;
  const installed = usableInstalled(settings, input.installed, input.cloudUsable);
  const request = {
    text: message,
    images: images > 0,
    kb,
    mode: String(settings.intel_mode),
    installed,
    variants: settings.variants ?? {},
    visionTags,
  };

  if (settings.auto_route || settings.cloud_enabled) {
    const route = routeModel({ ...request, cloud: input.cloudUsable ? (settings.cloud_map ?? {}) : null });
    if (route && !settings.auto_route && input.cloudUsable && settings.default_model.startsWith('cloud:')) {
      return {
        ...route,
        model: settings.default_model,
        lid: identifyModel(settings.default_model, settings)?.family.id ?? route.lid,
      };
    }
    return route;
  }

  const routed = routeModel({ ...request, cloud: null });
  const sees = visionTags.includes(defaultModel);
  if (images > 0 && !sees && visionTags.length === 0) {
    return { error: `${defaultModel}: ${lookupText('needsVision')} — Norvala Pixel` };
  }
  return {
    task: routed?.task ?? 'general',
    model: defaultModel,
    lid: identifyModel(defaultModel, settings)?.family.id ?? null,
    mode: settings.intel_mode === 'auto' ? (routed?.mode ?? 'balanced') : String(settings.intel_mode),
    reason: '',
    helper: images > 0 && !sees ? visionTags[0] : null,
    warn: null,
  };
}

export function planSingleModelSend(input: PlanInput): SendPlan {
  const { settings } = input;
  const route = singleModelRoute(input);
  if (route && 'error' in route) return { ok: false, error: route.error };
  if (!route) return { ok: false, error: lookupText('noModel') };

  const model = route.model;
  const cloud = model.startsWith('cloud:');
  const options = modeChatOptions(route.mode, settings.num_ctx);
  const tools =
    Boolean(settings.tools) ||
    (route.task === 'control' && Boolean(settings.allow_control || settings.allow_files) && input.toolTags.includes(model));
  const family = cloud ? identifyModel(model, settings)?.family : null;
  const opts: ChatOpts = {
    model,
    think: options.think,
    tools: tools || cloud,
    use_kb: input.kb,
    language: String(settings.language),
    ...(options.num_ctx === undefined ? {} : { num_ctx: options.num_ctx }),
    identity: family ? identityPrompt(family, settings) : '',
  };
  return { ok: true, route, opts, helper: input.images > 0 ? route.helper : null, warn: route.warn };
}
