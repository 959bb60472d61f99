import { useCallback } from 'react';
import { AppClient } from '../../client/appClient';
import { PageFrame } from '../../shared/PageFrame';


export function TemplatesPage() {

  const load = useCallback(() => AppClient.listReplyTemplates({ page: 1, pageSize: 25 }), []);
  return (
    <PageFrame
      className="templates-page"
      titleKey="templates.title"
      subtitleKey="templates.variables"
      emptyKey="templates.empty"
      emptyDetailKey="templates.emptyDetail"
      load={load}
    />
  );
}
