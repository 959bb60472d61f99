import { useCallback } from 'react';
import { AppClient } from '../../client/appClient';
import { PageFrame } from '../../shared/PageFrame';


export function ContactsPage() {

  const load = useCallback(() => AppClient.listContacts({ page: 1, pageSize: 25 }), []);
  return (
    <PageFrame
      className="contacts-page"
      titleKey="contacts.title"
      subtitleKey="contacts.pageDetail"
      emptyKey="contacts.empty"
      emptyDetailKey="contacts.emptyDetail"
      load={load}
    />
  );
}
