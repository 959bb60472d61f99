import { Bot, CircleCheck, KeyRound, Save, Trash2 } from 'lucide-react';
import { useEffect, useState, type FormEvent } from 'react';
import { AppClient } from '../../client/appClient';
import type { AiProvider, AiProviderSettingsDto, SaveAiProviderSettingsInput } from '../../client/types';
import { useI18n } from '../../i18n/I18nProvider';
import { aiProviderModels, aiProviders, defaultAiModel } from '../../shared/ai-provider-models';
import { detailOrKey } from '../../shared/errorText';
import { Switch } from '../../shared/Switch';

type Busy = 'loading' | 'saving' | 'removing' | null;
interface Draft {
  provider: AiProvider;
  enabled: boolean;
  model: string;
}

/** The save request: the key travels only when one was typed, trimmed. */
export function aiSaveInput(draft: Draft, key: string): SaveAiProviderSettingsInput {
  const input: SaveAiProviderSettingsInput = { provider: draft.provider, enabled: draft.enabled, model: draft.model };
  const trimmed = key.trim();
  if (trimmed) input.apiKey = trimmed;
  return input;
}

export function AiProviderTab() {
  const { t } = useI18n();
  const [saved, setSaved] = useState<AiProviderSettingsDto | null>(null);
  const [draft, setDraft] = useState<Draft>({ provider: 'openai', enabled: false, model: defaultAiModel('openai') });
  const [key, setKey] = useState('');
  const [busy, setBusy] = useState<Busy>('loading');
  const [error, setError] = useState('');
  const [savedFlag, setSavedFlag] = useState(false);

  useEffect(() => {
    let alive = true;
    AppClient.getAiProviderSettings()
      .then((answer) => {
        if (!alive) return;
        setSaved(answer);
        setDraft({ provider: answer.provider, enabled: answer.enabled, model: answer.model });
      })
      .catch(() => alive && setError(t('ai.settings.loadError')))
      .finally(() => alive && setBusy(null));
    return () => {
      alive = false;
    };
  }, [t]);

  const configured = saved !== null && saved.provider === draft.provider && saved.configured;

  const submit = async (event: FormEvent) => {
    event.preventDefault();
    setBusy('saving');
    setError('');
    setSavedFlag(false);
    try {
      const answer = await AppClient.saveAiProviderSettings(aiSaveInput(draft, key));
      setSaved(answer);
      setDraft({ provider: answer.provider, enabled: answer.enabled, model: answer.model });
      setKey('');
      setSavedFlag(true);
    } catch (failure) {
      // The core says which: a key that is not a key, or no key for the provider being enabled.
      setError(detailOrKey(t, failure, 'ai.settings.saveError'));
    } finally {
      setBusy(null);
    }
  };

  const remove = async () => {
    setBusy('removing');
    setError('');
    setSavedFlag(false);
    try {
      const answer = await AppClient.removeAiProviderCredentials();
      setSaved(answer);
      setDraft({ provider: answer.provider, model: answer.model, enabled: false });
      setKey('');
      setSavedFlag(true);
    } catch {
      setError(t('ai.settings.removeError'));
    } finally {
      setBusy(null);
    }
  };

  return (
    <div className="ai-provider-settings">
      <div className="settings-section-heading">
        <span className="settings-icon">
          <Bot size={22} aria-hidden="true" />
        </span>
        <div>
          <h2>{t('ai.settings.title')}</h2>
          <p>{t('ai.settings.description')}</p>
        </div>
        {draft.enabled && configured ? (
          <span className="status-pill status-success">
            <CircleCheck size={14} aria-hidden="true" />
            {t('ai.settings.ready')}
          </span>
        ) : null}
      </div>
      <form className="ai-provider-form" onSubmit={submit}>
        <div className="ai-provider-grid">
          <label>
            <span>{t('ai.settings.provider')}</span>
            <select
              value={draft.provider}
              onChange={(event) => {
                const provider = event.target.value as AiProvider;
                setDraft({ provider, enabled: false, model: defaultAiModel(provider) });
                setKey('');
                setSavedFlag(false);
              }}
            >
              {aiProviders.map((item) => (
                <option key={item.id} value={item.id}>
                  {item.label}
                </option>
              ))}
            </select>
            <small>{t('ai.settings.providerHelp')}</small>
          </label>
          <div className="ai-provider-fields">
            <label>
              <span>{t('ai.settings.model')}</span>
              <select
                value={draft.model}
                onChange={(event) => {
                  setDraft({ ...draft, model: event.target.value });
                  setSavedFlag(false);
                }}
              >
                {aiProviderModels[draft.provider].map((model) => (
                  <option key={model.id} value={model.id}>
                    {model.label}
                  </option>
                ))}
              </select>
              <small>{t('ai.settings.modelHelp')}</small>
            </label>
            <label className="ai-provider-key-control">
              <span>{t('ai.settings.apiKey')}</span>
              <span className="ai-key-field">
                <KeyRound size={16} aria-hidden="true" />
                <input
                  type="password"
                  autoComplete="off"
                  value={key}
                  placeholder={configured ? t('ai.settings.keySaved') : t('ai.settings.keyPlaceholder')}
                  onChange={(event) => {
                    setKey(event.target.value);
                    setSavedFlag(false);
                  }}
                />
              </span>
              <small>{t('ai.settings.keyHelp')}</small>
            </label>
          </div>
        </div>
        <div className="switch-row ai-provider-toggle">
          <Bot size={20} aria-hidden="true" />
          <div>
            <strong>{t('ai.settings.enable')}</strong>
            <small>{t('ai.settings.enableHelp')}</small>
          </div>
          <Switch
            checked={draft.enabled}
            label={t('ai.settings.enable')}
            onChange={(enabled) => {
              setDraft({ ...draft, enabled });
              setSavedFlag(false);
            }}
          />
        </div>
        <div className="ai-provider-privacy-note">
          <KeyRound size={18} aria-hidden="true" />
          <div>
            <strong>{t('ai.settings.secureTitle')}</strong>
            <p>{t('ai.settings.secureDetail')}</p>
          </div>
        </div>
        {error ? (
          <p className="form-error" role="alert">
            {error}
          </p>
        ) : null}
        {savedFlag ? (
          <p className="save-confirmation" role="status">
            {t('ai.settings.saved')}
          </p>
        ) : null}
        <div className="ai-provider-actions">
          {configured ? (
            <button type="button" className="button button-danger-ghost" disabled={busy !== null} onClick={() => void remove()}>
              <Trash2 size={16} aria-hidden="true" />
              {busy === 'removing' ? t('ai.settings.removing') : t('ai.settings.removeKey')}
            </button>
          ) : null}
          <button type="submit" className="button button-primary" disabled={busy !== null}>
            <Save size={16} aria-hidden="true" />
            {busy === 'saving' ? t('common.saving') : t('common.save')}
          </button>
        </div>
      </form>
    </div>
  );
}
