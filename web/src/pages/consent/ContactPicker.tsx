import { useI18n } from '../../i18n/I18nProvider';
import type { ContactOption } from './consentModel';

/** The "Contact" select; choosing a contact also fills the destination with its phone. */
export function ContactPicker({
  contacts,
  value,
  onPick,
}: {
  contacts: ContactOption[];
  value: string;
  onPick: (contactId: string, phone: string) => void;
}) {
  const { t } = useI18n();
  return (
    <label className="consent-field">
      <span>{t('consent.contact')}</span>
      <select
        value={value}
        onChange={(event) => {
          const id = event.target.value;
          const contact = contacts.find((c) => c.id === id);
          onPick(id, contact?.phone ?? '');
        }}
      >
        <option value="">{t('consent.noContact')}</option>
        {contacts.map((contact) => (
          <option key={contact.id} value={contact.id}>
            {contact.displayName}
          </option>
        ))}
      </select>
    </label>
  );
}
