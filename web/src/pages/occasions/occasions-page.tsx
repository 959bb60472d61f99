import { useCallback } from 'react';
import { AppClient } from '../../client/appClient';
import { PageFrame } from '../../shared/PageFrame';


export function OccasionsPage() {

  const load = useCallback(() => AppClient.listOccasions({ page: 1, pageSize: 25 }), []);
  return (
    <PageFrame
      className="occasions-page"
      titleKey="occasions.title"
      subtitleKey="occasions.subtitle"
      emptyKey="occasions.empty"
      emptyDetailKey="occasions.emptyHelp"
      load={load}
    />
  );
}
