import { AppClientError } from '../client/errors';
import { dictionaries, english } from '../i18n/dictionaries';

export function StartupScreen() {
  return (
    <div className="startup-screen" role="status">
      {english('common.loading')}
    </div>
  );
}

/** Shown before any locale is known, so always in English. */
export function FatalPanel({ error, onRetry }: { error: AppClientError; onRetry: () => void }) {
  const key = error.dto.messageKey;
  const message = dictionaries.en[key] !== undefined ? dictionaries.en[key] : english('errors.internal');
  return (
    <main className="startup-screen">
      <section className="fatal-panel" role="alert">
        <img src="/assets/icon.png" alt="" />
        <h1>{english('errors.title')}</h1>
        <p>{message}</p>
        <button type="button" className="button button-primary" onClick={onRetry}>
          {english('common.retry')}
        </button>
      </section>
    </main>
  );
}
