// The Settings screen's policy section: the administrator's publishing form, or the policy in
// force for everybody else; and the About section's button that connects the administrator key.
import { useEffect, useState } from 'react';
import { dialog } from '../../bridge';
import { extractDocument } from '../../api/tools';
import { pickText, type TextTriple } from '../../i18n';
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

const pick = (text: string | TextTriple) => (typeof text === 'string' ? text : pickText(...text));

/** One path from an open dialog; a cancel or a list of files is no choice. */
async function chooseOneFile(filters: { name: string; extensions: string[] }[]): Promise<string | null> {
  const chosen = await dialog().open({ filters, multiple: false });
  return typeof chosen === 'string' ? chosen : null;
}

export function policySectionTitle(admin: boolean): string {
  return admin
    ? pickText('Администрирование', 'Адміністрування', 'Administration')
    : pickText('Политика публикации', 'Політика публікації', 'Publishing policy');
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
      pickText('Режим без ограничений', 'Режим без обмежень', 'Unrestricted mode'),
      pickText(
        'На этом компьютере ИИ получит все разрешения (файлы, экран, управление ПК, интернет), опасные действия будут выполняться без подтверждения, лимит шагов агента — до 100. Экстренная остановка Ctrl+Alt+Q продолжит работать. Включить?',
        "На цьому комп'ютері ШІ отримає всі дозволи, небезпечні дії виконуватимуться без підтвердження. Ctrl+Alt+Q працює. Увімкнути?",
        'The AI gets all permissions on this PC, risky actions run without confirmation, up to 100 agent steps. Ctrl+Alt+Q still stops everything. Enable?',
      ),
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
        <b>{pickText('Без ограничений', 'Без обмежень', 'Unrestricted')}</b>
        <div className="sub">
          {pickText(
            'Только на этом ПК и только с ключом администратора: все разрешения, без подтверждений, до 100 шагов. Каждое авто-разрешённое действие показывается уведомлением.',
            'Лише на цьому ПК і лише з ключем адміністратора.',
            'Only on this PC and only with the admin key.',
          )}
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
      pickText('Отключить ключ на этом ПК?', 'Відключити ключ на цьому ПК?', 'Disconnect key on this PC?'),
      pickText('Файл ключа у вас останется, подключить можно снова.', 'Файл ключа у вас залишиться.', 'You keep the key file.'),
      true,
    );
    if (agreed) await removeAdminKey().catch(toastError);
  };

  const publish = async () => {
    setBusy(true);
    try {
      await publishPolicy(current.published, current.policyUrl.trim());
      showToast(pickText('Опубликовано и подписано', 'Опубліковано й підписано', 'Published and signed'));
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
        pickText(
          'Файл policy.json сохранён — загрузите его на сайт рядом с index.html',
          'Файл policy.json збережено — завантажте на сайт',
          'policy.json saved — upload it next to index.html',
        ),
      );
    } catch (reason) {
      toastError(reason);
    }
  };

  return (
    <div className="card admin-form">
      <div className="row">
        <span className="badge accent">
          {pickText('Ключ администратора подключён', 'Ключ адміністратора підключено', 'Admin key connected')}
        </span>
        <span className="sub policy-version">
          {pickText('версия политики', 'версія політики', 'policy version')}: {policy.version}
        </span>
        <div className="spacer" />
        <button className="btn small danger" onClick={() => void disconnect()}>
          {pickText('Отключить ключ', 'Відключити ключ', 'Disconnect key')}
        </button>
      </div>
      <UnrestrictedSwitch />
      <p className="sub">
        {pickText(
          'Отметьте, что видят пользователи. Скрытое не показывается, не скачивается и не используется системами. Нажмите «Опубликовать» — политика подписывается вашим ключом.',
          'Позначте, що бачать користувачі. Натисніть «Опублікувати» — політика підписується вашим ключем.',
          'Choose what users see, then Publish — the policy is signed with your key.',
        )}
      </p>
      {featureGroups().map((group) => (
        <div key={group.caption[0]} className="feature-group">
          <div className="label" style={{ margin: '10px 0 6px' }}>
            {pick(group.caption)}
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
                  <span className="grow">{pick(row.name)}</span>
                  {on ? (
                    <span className="badge ok">{pickText('опубликовано', 'опубліковано', 'published')}</span>
                  ) : (
                    <span className="badge warn">{pickText('скрыто', 'приховано', 'hidden')}</span>
                  )}
                </label>
              );
            })}
          </div>
        </div>
      ))}
      <div className="field" style={{ marginTop: 14 }}>
        <span className="label">
          {pickText(
            'Адрес политики на вашем сайте (приложения пользователей будут обновлять её сами)',
            'Адреса політики на вашому сайті',
            "Policy URL on your site (users' apps update from it)",
          )}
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
          {pickText('Опубликовать', 'Опублікувати', 'Publish')}
        </button>
        <button className="btn save-policy" onClick={() => void saveFile()}>
          {pickText('Сохранить policy.json для сайта', 'Зберегти policy.json для сайту', 'Save policy.json for site')}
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
      showToast(pickText('Политика применена', 'Політику застосовано', 'Policy applied'));
    } catch (reason) {
      toastError(reason);
    }
  };

  return (
    <div className="card row user-policy">
      <span className="grow">
        {policy.version !== 0
          ? pickText(
              `Действует политика администратора, версия ${policy.version}.`,
              `Діє політика адміністратора, версія ${policy.version}.`,
              `Administrator policy v${policy.version} is active.`,
            )
          : pickText('Доступны все модели и функции.', 'Доступні всі моделі та функції.', 'All models and features are available.')}
      </span>
      <button className="btn small apply-policy" onClick={() => void applyFile()}>
        {pickText('Применить файл политики', 'Застосувати файл політики', 'Apply policy file')}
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
      showToast(pickText('Ключ администратора подключён', 'Ключ адміністратора підключено', 'Admin key connected'));
    } catch (reason) {
      toastError(reason);
    }
  };

  return (
    <button className="btn small admin-key" style={{ alignSelf: 'flex-start' }} onClick={() => void connect()}>
      {pickText('Подключить ключ администратора', 'Підключити ключ адміністратора', 'Connect admin key')}
    </button>
  );
}
