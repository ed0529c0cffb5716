// "Norvala Cloud": a remote model server that plays chosen family roles, with the local Bit model
// as the offline fallback. The API key stays in the settings and is never shown in a message.
import { ChevronDown, ChevronUp, Timer } from 'lucide-react';
import { useState } from 'react';
import { cloudModels, cloudTest } from '../../api/cloud';
import { familyById, installedTagFor } from '../../models/catalog';
import { recommendedVariant } from '../../models/hardware';
import { showToast, toastError, useApp } from '../../stores/app';
import { currentSettings, updateSettings, useSettings } from '../../stores/settings';
import { ModelIcon } from '../../ui/ModelIcon';
import { askConfirm } from '../../windows/main/dialogStore';
import { shortName } from './cardValues';
import { cloudPreset, CloudPresets, CloudRoles, presetPatch, roleChoices } from './cloudPresets';
import { allowModelDownloads, internetTitle } from './internet';
import { pullModel } from './pullModel';
import { Select } from '../../ui/Select';
import { modelsText } from './texts';

const GRID = { display: 'grid', gridTemplateColumns: 'repeat(auto-fill, minmax(280px, 1fr))', gap: 8 } as const;

export function CloudCard() {
  const settings = useSettings();
  const models = useApp((app) => app.models);
  const [serverList, setServerList] = useState<readonly string[]>([]);
  const [busy, setBusy] = useState('');
  const [open, setOpen] = useState(() => currentSettings().cloud_enabled === true);
  const enabled = settings.cloud_enabled === true;
  const preset = cloudPreset(settings.cloud_preset);
  const map = settings.cloud_map ?? {};
  const bit = familyById('bit')!;
  const bitInstalled = installedTagFor(bit, models, settings.variants?.bit) !== null;
  const save = (patch: Parameters<typeof updateSettings>[0]) => void updateSettings(patch).catch(toastError);

  const choosePreset = (id: string) => {
    const chosen = cloudPreset(id);
    if (chosen.models.length > 0) setServerList(chosen.models);
    save(presetPatch(id, currentSettings().cloud_url));
  };

  const connect = async () => {
    if (!currentSettings().allow_internet) await updateSettings({ allow_internet: true });
    setBusy('models');
    try {
      const list = await cloudModels();
      setServerList(list);
      showToast(modelsText('connectedModelsOnServer') + list.length);
    } catch (reason) {
      toastError(reason);
    } finally {
      setBusy('');
    }
  };

  const switchCloud = async (on: boolean) => {
    if (on && !currentSettings().allow_internet) {
      const agreed = await askConfirm(
        internetTitle(),
        modelsText('cloudNeedsInternetYour'),
      );
      if (!agreed) return;
    }
    await updateSettings(on ? { cloud_enabled: true, allow_internet: true, auto_route: true } : { cloud_enabled: false });
  };

  const testRole = async (id: string, model: string) => {
    setBusy(id);
    try {
      const reply = await cloudTest(model);
      showToast(`${familyById(id)?.name ?? id}: ${reply.ms} мс — «${reply.answer}»`);
    } catch (reason) {
      toastError(reason);
    } finally {
      setBusy('');
    }
  };

  const downloadBit = async () => {
    const variant = recommendedVariant(bit, null);
    if (variant && (await allowModelDownloads())) await pullModel(variant.tag);
  };

  const showMap = serverList.length > 0 || Object.values(map).some((name) => Boolean(name));

  return (
    <div className="card col cloud-card" style={enabled ? { borderColor: 'var(--accent)' } : undefined}>
      <div className="row cloud-head" style={{ cursor: 'pointer' }} onClick={() => setOpen(!open)}>
        <ModelIcon id="cluster" size={18} glow={enabled} />
        <b>Norvala Cloud</b>
        {enabled ? (
          <span className="badge ok cloud-state">{modelsText('on')}</span>
        ) : (
          <span className="badge cloud-state">{modelsText('off')}</span>
        )}
        <span className="sub grow">
          {modelsText('heavyModelsRunOn')}
        </span>
        {open ? <ChevronUp size={16} aria-hidden="true" /> : <ChevronDown size={16} aria-hidden="true" />}
      </div>
      {open ? (
        <>
          <div className="row">
            <label className="field grow">
              <span className="label">{modelsText('server')}</span>
              <Select className="cloud-preset" value={preset.id} onChange={(picked) => choosePreset(picked)}>
                {CloudPresets.map((entry) => (
                  <option key={entry.id} value={entry.id}>
                    {entry.name}
                  </option>
                ))}
              </Select>
            </label>
            <label className="field grow">
              <span className="label">{modelsText('apiUrl')}</span>
              <input
                className="cloud-url"
                value={settings.cloud_url}
                placeholder={preset.url}
                onChange={(event) => save({ cloud_url: event.target.value })}
              />
            </label>
            <label className="field grow">
              <span className="label">{modelsText('apiKey')}</span>
              <input
                className="cloud-key"
                type="password"
                autoComplete="off"
                value={settings.cloud_key}
                placeholder={preset.id === 'own' ? modelsText('optional') : 'sk-…'}
                onChange={(event) => save({ cloud_key: event.target.value })}
              />
            </label>
          </div>
          <div className="sub cloud-hint">
            {modelsText(preset.hint)}{' '}
            {modelsText('theKeyIsStored')}
          </div>
          <div className="row">
            <button className="btn cloud-connect" disabled={!settings.cloud_url || busy !== ''} onClick={() => void connect().catch(toastError)}>
              {busy === 'models'
                ? '…'
                : modelsText('connectLoadModels')}
            </button>
            <label className="switch cloud-switch">
              <input type="checkbox" checked={enabled} onChange={(event) => void switchCloud(event.target.checked).catch(toastError)} />
              <span>{modelsText('useCloud')}</span>
            </label>
          </div>
          {showMap ? (
            <>
              <div className="label">
                {modelsText('whichServerModelPlays')}
              </div>
              <div className="cloud-roles" style={GRID}>
                {CloudRoles.map((id) => {
                  const family = familyById(id)!;
                  const current = map[id] ?? '';
                  return (
                    <div key={id} className="row cloud-role" data-family={id} style={{ flexWrap: 'nowrap' }}>
                      <ModelIcon id={id} size={15} />
                      <span style={{ width: 70 }}>{shortName(family)}</span>
                      <Select
                        className="grow role-model"
                        value={current}
                        onChange={(picked) => save({ cloud_map: { ...currentSettings().cloud_map, [id]: picked } })}
                      >
                        <option value="">{modelsText('local')}</option>
                        {roleChoices(serverList, preset, current).map((name) => (
                          <option key={name} value={name}>
                            {name}
                          </option>
                        ))}
                      </Select>
                      {current ? (
                        <button className="btn small test-role" disabled={busy === id} onClick={() => void testRole(id, current)}>
                          {busy === id ? '…' : <Timer size={14} />}
                        </button>
                      ) : null}
                    </div>
                  );
                })}
              </div>
            </>
          ) : null}
          <div className="card col offline-model">
            <div className="row">
              <ModelIcon id="bit" size={15} />
              <span>
                {modelsText('offlineModelOnPc')}
                <b>Norvala Bit</b>
              </span>
              {bitInstalled ? (
                <span className="badge ok">✓</span>
              ) : (
                <span className="badge warn">{modelsText('notInstalled')}</span>
              )}
            </div>
            <div className="sub">
              {modelsText('withCloudOtherLocal')}
            </div>
            {!bitInstalled ? (
              <div>
                <button className="btn small primary download-bit" onClick={() => void downloadBit().catch(toastError)}>
                  {modelsText('download')}
                </button>
              </div>
            ) : null}
          </div>
          <div className="sub">
            {modelsText('inCloudModeMessages')}
          </div>
        </>
      ) : null}
    </div>
  );
}
