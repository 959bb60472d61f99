import { CalendarClock } from 'lucide-react';
import { useI18n } from '../../i18n/I18nProvider';
import { monthDayFrom, repeatIntervalFrom, repeatUnits, type EditorState, type ScheduleMode } from './editorModel';
import { DateTimeInput } from '../../shared/DateTimeInput';

const unitKeys: Record<string, string> = {
  minute: 'campaigns.repeat.minute',
  hour: 'campaigns.repeat.hour',
  day: 'campaigns.repeat.day',
  week: 'campaigns.repeat.week',
  month: 'campaigns.repeat.month',
  year: 'campaigns.repeat.year',
};

type ScheduleFields = Pick<EditorState, 'scheduleMode' | 'scheduledTime' | 'repeatOn' | 'repeatInterval' | 'repeatUnit' | 'repeatMonthDay'>;

export function ScheduleStep({ fields, onChange }: { fields: ScheduleFields; onChange: (patch: Partial<ScheduleFields>) => void }) {
  const { t } = useI18n();
  const radio = (mode: ScheduleMode, title: string, help: string) => (
    <label className={`radio-row${fields.scheduleMode === mode ? ' is-selected' : ''}`}>
      <input type="radio" name="schedule-mode" value={mode} checked={fields.scheduleMode === mode} onChange={() => onChange({ scheduleMode: mode })} />
      <span>
        <strong>{t(title)}</strong>
        <small>{t(help)}</small>
      </span>
    </label>
  );
  return (
    <div className="wizard-narrow">
      <h2>{t('campaigns.schedule')}</h2>
      <p className="muted">{t('campaigns.scheduleHelp')}</p>
      {radio('now', 'campaigns.sendNow', 'campaigns.sendNowHelp')}
      {radio('later', 'campaigns.scheduleOnce', 'campaigns.scheduleOnceHelp')}
      {fields.scheduleMode === 'later' ? (
        <label className="field">
          {t('campaigns.scheduledTime')}
          <DateTimeInput
            kind="datetime"
            name="scheduled-time"
            value={fields.scheduledTime}
            onChange={(scheduledTime) => onChange({ scheduledTime })}
          />
        </label>
      ) : null}
      <section className="campaign-repeat-card">
        <label className="campaign-repeat-toggle">
          <input type="checkbox" checked={fields.repeatOn} onChange={(event) => onChange({ repeatOn: event.target.checked })} />
          <CalendarClock size={18} aria-hidden="true" />
          <span>
            <strong>{t('campaigns.repeat.title')}</strong>
            <small>{t('campaigns.repeat.help')}</small>
          </span>
        </label>
        {fields.repeatOn ? (
          <div className="campaign-repeat-controls">
            <label className="field">
              {t('campaigns.repeat.every')}
              <input
                type="number"
                min={1}
                max={10000}
                value={fields.repeatInterval}
                onChange={(event) => onChange({ repeatInterval: repeatIntervalFrom(event.target.value) })}
              />
            </label>
            <label className="field">
              {t('campaigns.repeat.unit')}
              <select value={fields.repeatUnit} onChange={(event) => onChange({ repeatUnit: event.target.value })}>
                {repeatUnits.map((unit) => (
                  <option key={unit} value={unit}>
                    {t(unitKeys[unit])}
                  </option>
                ))}
              </select>
            </label>
            {fields.repeatUnit === 'month' ? (
              <label className="field">
                {t('campaigns.repeat.monthDay')}
                <input
                  type="number"
                  min={1}
                  max={31}
                  value={fields.repeatMonthDay}
                  onChange={(event) => onChange({ repeatMonthDay: monthDayFrom(event.target.value) })}
                />
                <small>{t('campaigns.repeat.monthDayHelp')}</small>
              </label>
            ) : null}
          </div>
        ) : null}
      </section>
      <p className="inline-warning">
        <span>{t('campaigns.desktopRequirementHelp')}</span>
      </p>
    </div>
  );
}
