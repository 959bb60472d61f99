import { useCallback } from 'react';
import { AppClient } from '../../client/appClient';
import { PageFrame } from '../../shared/PageFrame';


export function CollectionsPage() {

  const load = useCallback(() => AppClient.listTags({ page: 1, pageSize: 50 }), []);
  return (
    <PageFrame
      className="collections-page"
      titleKey="nav.tags"
      subtitleKey="collections.subtitle"
      emptyKey="collections.empty"
      emptyDetailKey="collections.emptyDetail"
      load={load}
    />
  );
}
