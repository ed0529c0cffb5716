// The Settings screen's policy section: the administrator's publishing form, or the policy in
// force for everybody else; and the About section's button that connects the administrator key.
import { useEffect, useState } from 'react';
import { dialog } from '../../bridge';
import { extractDocument } from '../../api/tools';
import { showToast, toastError } from '../../stores/app';
import {
  applyPolicy,
  exportPolicy,
  importAdminKey,
  publishPolicy,
  removeAdminKey,
  usePolicy,
} from '../../stores/policy';
import { updateSettings, useSettings } from '../../stores/settings';
import { ModelIcon } from '../../ui/ModelIcon';
import { askConfirm } from '../../windows/main/dialogStore';
import { featureGroups, followPolicy, publishedIn, setPublished, workingFrom } from './publication';
import { settingsText } from './texts';

/** One path from an open dialog; a cancel or a list of files is no choice. */
async function chooseOneFile(filters: { name: string; extensions: string[] }[]): Promise<string | null> {
  const chosen = await dialog().open({ filters, multiple: false });
  return typeof chosen === 'string' ? chosen : null;
}

export function policySectionTitle(admin: boolean): string {
  return admin
    ? settingsText('administration')
    : settingsText('publishingPolicy');
}

export function PolicySection() {
  const { admin } = usePolicy();
  return admin ? <AdminForm /> : <UserForm />;
}

function UnrestrictedSwitch() {
  const settings = useSettings();
  const on = settings.admin_unrestricted === true;

  const change = async (next: boolean) => {
    if (!next) {
      await updateSettings({ admin_unrestricted: false });
      return;
    }
    const agreed = await askConfirm(
      settingsText('unrestrictedMode'),
      settingsText('theAiGetsAll'),
    );
    if (!agreed) return;
    await updateSettings({
      admin_unrestricted: true,
      allow_internet: true,
      allow_files: true,
      allow_control: true,
      allow_screen: true,
      allow_camera: true,
      tools: true,
    });
  };

  return (
    <label
      className="card switch unrestricted"
      style={{ borderColor: on ? 'var(--warn)' : undefined, marginTop: 10 }}
    >
      <input type="checkbox" checked={on} onChange={(event) => change(event.target.checked).catch(toastError)} />
      <div>
        <b>{settingsText('unrestricted')}</b>
        <div className="sub">
          {settingsText('onlyOnThisPc')}
        </div>
      </div>
    </label>
  );
}

function AdminForm() {
  const { policy } = usePolicy();
  const [working, setWorking] = useState(() => workingFrom(policy));
  const [busy, setBusy] = useState(false);
  const current = followPolicy(working, policy);

  useEffect(() => {
    if (current !== working) setWorking(current);
  }, [current, working]);

  const disconnect = async () => {
    const agreed = await askConfirm(
      settingsText('disconnectKeyOnThis'),
      settingsText('youKeepTheKey'),
      true,
    );
    if (agreed) await removeAdminKey().catch(toastError);
  };

  const publish = async () => {
    setBusy(true);
    try {
      await publishPolicy(current.published, current.policyUrl.trim());
      showToast(settingsText('publishedAndSigned'));
    } catch (reason) {
      toastError(reason);
    } finally {
      setBusy(false);
    }
  };

  const saveFile = async () => {
    const path = await dialog().save({ defaultPath: 'policy.json', filters: [{ name: 'JSON', extensions: ['json'] }] });
    if (!path) return;
    try {
      await exportPolicy(path);
      showToast(
        settingsText('policyJsonSavedUpload'),
      );
    } catch (reason) {
      toastError(reason);
    }
  };

  return (
    <div className="card admin-form">
      <div className="row">
        <span className="badge accent">
          {settingsText('adminKeyConnected')}
        </span>
        <span className="sub policy-version">
          {settingsText('policyVersion')}: {policy.version}
        </span>
        <div className="spacer" />
        <button className="btn small danger" onClick={() => void disconnect()}>
          {settingsText('disconnectKey')}
        </button>
      </div>
      <UnrestrictedSwitch />
      <p className="sub">
        {settingsText('chooseWhatUsersSee')}
      </p>
      {featureGroups().map((group) => (
        <div key={group.caption} className="feature-group">
          <div className="label" style={{ margin: '10px 0 6px' }}>
            {group.caption}
          </div>
          <div style={{ display: 'grid', gridTemplateColumns: 'repeat(auto-fill, minmax(230px, 1fr))', gap: 6 }}>
            {group.rows.map((row) => {
              const on = publishedIn(current.published, row.key);
              return (
                <label key={row.key} className="card switch feature" data-feature={row.key} style={{ padding: '6px 10px' }}>
                  <input
                    type="checkbox"
                    checked={on}
                    onChange={(event) => setWorking(setPublished(current, row.key, event.target.checked))}
                  />
                  <ModelIcon id={row.icon} size={13} />
                  <span className="grow">{row.name}</span>
                  {on ? (
                    <span className="badge ok">{settingsText('published')}</span>
                  ) : (
                    <span className="badge warn">{settingsText('hidden')}</span>
                  )}
                </label>
              );
            })}
          </div>
        </div>
      ))}
      <div className="field" style={{ marginTop: 14 }}>
        <span className="label">
          {settingsText('policyUrlOnYour')}
        </span>
        <input
          className="policy-url"
          value={current.policyUrl}
          placeholder="https://example.com/norvala/policy.json"
          onChange={(event) => setWorking({ ...current, policyUrl: event.target.value })}
        />
      </div>
      <div className="row">
        <button className="btn primary publish" disabled={busy} onClick={() => void publish()}>
          {settingsText('publish')}
        </button>
        <button className="btn save-policy" onClick={() => void saveFile()}>
          {settingsText('savePolicyJsonFor')}
        </button>
      </div>
    </div>
  );
}

function UserForm() {
  const { policy } = usePolicy();

  const applyFile = async () => {
    try {
      const path = await chooseOneFile([{ name: 'JSON', extensions: ['json'] }]);
      if (!path) return;
      const document = await extractDocument(path);
      await applyPolicy(document.text);
      showToast(settingsText('policyApplied'));
    } catch (reason) {
      toastError(reason);
    }
  };

  return (
    <div className="card row user-policy">
      <span className="grow">
        {policy.version !== 0
          ? settingsText('adminPolicyActive', { version: policy.version })
          : settingsText('allModelsAndFeatures')}
      </span>
      <button className="btn small apply-policy" onClick={() => void applyFile()}>
        {settingsText('applyPolicyFile')}
      </button>
    </div>
  );
}

/** Shown only while no administrator key is connected. */
export function AdminKeyButton() {
  const { admin } = usePolicy();
  if (admin) return null;

  const connect = async () => {
    try {
      const path = await chooseOneFile([{ name: 'Norvala admin key', extensions: ['key', 'txt'] }]);
      if (!path) return;
      await importAdminKey(path);
      showToast(settingsText('adminKeyConnected'));
    } catch (reason) {
      toastError(reason);
    }
  };

  return (
    <button className="btn small admin-key" style={{ alignSelf: 'flex-start' }} onClick={() => void connect()}>
      {settingsText('connectAdminKey')}
    </button>
  );
}
