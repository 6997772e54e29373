// The one list editor of the settings pages: the entries of a service list with their actions
// (each optionally confirmed in place), renaming in place, and a form that adds an entry. Load
// failures and failed changes show their text above the list, which keeps the entries it had.
import { useState, type FormEvent, type ReactNode } from 'react';
import type { AnswerState } from '../../network/serviceAnswers';
import { failureText, useAction, type Action } from './serviceData';

export interface ListAnswer<T> extends AnswerState<T[]> {
  reload: () => Promise<unknown>;
}

export interface ItemAction<T> {
  label: string;
  run: (item: T) => Promise<unknown>;
  /** Shown in place of the entry before the change runs; the user confirms or cancels. */
  confirm?: (item: T) => string;
  failure: string;
  success?: string;
}

export interface RenameSpec<T> {
  valueOf: (item: T) => string;
  validate?: (value: string) => string | null;
  save: (item: T, value: string) => Promise<unknown>;
  failure: string;
  success?: string;
}

export interface AddSpec {
  /** Label of the input. */
  label: string;
  placeholder?: string;
  button: string;
  type?: 'text' | 'email' | 'url';
  /** A text explaining what is wrong with the value, or null when it may be sent. */
  validate?: (value: string) => string | null;
  submit: (value: string) => Promise<unknown>;
  failure: string;
  success?: string;
}

export interface SettingsListProps<T> {
  /** Accessible name of the list. */
  name: string;
  answer: ListAnswer<T>;
  /** Shown when the list cannot be loaded. */
  loadFailure: string;
  empty: string;
  keyOf: (item: T) => string;
  describe: (item: T) => ReactNode;
  actions?: ItemAction<T>[];
  rename?: RenameSpec<T>;
  add?: AddSpec;
  /** Runs the changes; a page passes its own to share the error line with its other changes. */
  action?: Action;
}

export function ErrorNotice({ text, onRetry }: { text: string | null; onRetry?: () => void }) {
  if (!text) return null;
  return (
    <div className="settings-error error" role="alert">
      <span>{text}</span>
      {onRetry && (
        <button type="button" className="link" onClick={onRetry}>
          Try again
        </button>
      )}
    </div>
  );
}

export function SettingsList<T>(props: SettingsListProps<T>) {
  const { answer, keyOf } = props;
  const own = useAction();
  const action = props.action ?? own;
  const [confirming, setConfirming] = useState<{ key: string; index: number } | null>(null);
  const [renaming, setRenaming] = useState<{ key: string; value: string; problem: string | null } | null>(null);
  const items = answer.data;
  const loadError = answer.error !== undefined && answer.error !== null ? failureText(answer.error, props.loadFailure) : null;

  const runAction = async (item: T, index: number) => {
    const a = props.actions![index];
    setConfirming(null);
    if (await action.run(`${keyOf(item)}:${a.label}`, () => a.run(item), a.failure, a.success)) await answer.reload();
  };

  const saveRename = async (item: T) => {
    if (!renaming || !props.rename) return;
    const value = renaming.value.trim();
    const problem = props.rename.validate?.(value) ?? (value ? null : 'Enter a name');
    if (problem) {
      setRenaming({ ...renaming, problem });
      return;
    }
    if (value === props.rename.valueOf(item)) {
      setRenaming(null);
      return;
    }
    if (await action.run(`${keyOf(item)}:rename`, () => props.rename!.save(item, value), props.rename.failure, props.rename.success)) {
      setRenaming(null);
      await answer.reload();
    }
  };

  return (
    <div className="stack settings-list">
      {props.add && <AddForm spec={props.add} action={action} onAdded={() => answer.reload()} />}
      <ErrorNotice text={action.error} />
      <ErrorNotice text={loadError} onRetry={() => void answer.reload()} />
      {items === undefined ? (
        answer.loading && <p className="muted">Loading…</p>
      ) : items.length === 0 ? (
        <p className="muted">{props.empty}</p>
      ) : (
        <ul className="settings-items" aria-label={props.name}>
          {items.map((item) => {
            const key = keyOf(item);
            const pending = confirming?.key === key ? props.actions?.[confirming.index] : undefined;
            const editing = renaming?.key === key ? renaming : null;
            return (
              <li key={key} className="card settings-item">
                {editing ? (
                  <form
                    className="grow row"
                    onSubmit={(e) => {
                      e.preventDefault();
                      void saveRename(item);
                    }}
                  >
                    <label className="grow">
                      <span className="settings-hidden">New name</span>
                      <input value={editing.value} autoFocus onChange={(e) => setRenaming({ ...editing, value: e.target.value, problem: null })} />
                      {editing.problem && <span className="error">{editing.problem}</span>}
                    </label>
                    <button type="submit" className="primary" disabled={action.busy !== null}>
                      Save
                    </button>
                    <button type="button" onClick={() => setRenaming(null)}>
                      Cancel
                    </button>
                  </form>
                ) : pending ? (
                  <div className="grow row settings-confirm" role="group" aria-label="Confirm">
                    <span className="grow">{pending.confirm!(item)}</span>
                    <button type="button" className="primary settings-danger" onClick={() => void runAction(item, confirming!.index)}>
                      Yes, {pending.label.toLowerCase()}
                    </button>
                    <button type="button" onClick={() => setConfirming(null)}>
                      Cancel
                    </button>
                  </div>
                ) : (
                  <>
                    <div className="grow">{props.describe(item)}</div>
                    {props.rename && (
                      <button type="button" disabled={action.busy !== null} onClick={() => setRenaming({ key, value: props.rename!.valueOf(item), problem: null })}>
                        Rename
                      </button>
                    )}
                    {props.actions?.map((a, index) => (
                      <button
                        type="button"
                        key={a.label}
                        disabled={action.busy !== null}
                        onClick={() => (a.confirm ? setConfirming({ key, index }) : void runAction(item, index))}
                      >
                        {action.busy === `${key}:${a.label}` ? '…' : a.label}
                      </button>
                    ))}
                  </>
                )}
              </li>
            );
          })}
        </ul>
      )}
    </div>
  );
}

function AddForm({ spec, action, onAdded }: { spec: AddSpec; action: Action; onAdded: () => Promise<unknown> }) {
  const [value, setValue] = useState('');
  const [problem, setProblem] = useState<string | null>(null);
  const submit = async (e: FormEvent) => {
    e.preventDefault();
    const v = value.trim();
    const found = spec.validate ? spec.validate(v) : v ? null : `Enter ${spec.label.toLowerCase()}`;
    setProblem(found);
    if (found) return;
    if (await action.run('add', () => spec.submit(v), spec.failure, spec.success)) {
      setValue('');
      await onAdded();
    }
  };
  return (
    <form className="stack settings-add" onSubmit={(e) => void submit(e)} noValidate>
      <div className="row settings-add-row">
        <label className="grow">
          <span>{spec.label}</span>
          <input
            type={spec.type ?? 'text'}
            value={value}
            placeholder={spec.placeholder}
            aria-invalid={problem ? true : undefined}
            onChange={(e) => {
              setValue(e.target.value);
              setProblem(null);
            }}
          />
        </label>
        <button type="submit" className="primary" disabled={action.busy !== null}>
          {action.busy === 'add' ? 'Saving…' : spec.button}
        </button>
      </div>
      {problem && <span className="error">{problem}</span>}
    </form>
  );
}

/** A button whose change runs only after the user confirms it in place. */
export function ConfirmButton({ label, question, confirmLabel, disabled, onConfirm }: { label: string; question: string; confirmLabel: string; disabled?: boolean; onConfirm: () => void }) {
  const [asking, setAsking] = useState(false);
  if (!asking)
    return (
      <button type="button" disabled={disabled} onClick={() => setAsking(true)}>
        {label}
      </button>
    );
  return (
    <div className="row settings-confirm" role="group" aria-label="Confirm">
      <span className="grow">{question}</span>
      <button
        type="button"
        className="primary settings-danger"
        onClick={() => {
          setAsking(false);
          onConfirm();
        }}
      >
        {confirmLabel}
      </button>
      <button type="button" onClick={() => setAsking(false)}>
        Cancel
      </button>
    </div>
  );
}

/** One choice among service-given options, saved as soon as it is made. */
export function ChoiceGroup({
  legend,
  name,
  options,
  value,
  disabled,
  onChoose,
}: {
  legend: string;
  name: string;
  options: { id: string; name: string; description: string | null }[];
  value: string | null;
  disabled?: boolean;
  onChoose: (id: string) => void;
}) {
  return (
    <fieldset className="stack settings-choices" disabled={disabled}>
      <legend>{legend}</legend>
      {options.map((o) => (
        <label key={o.id} className="card settings-choice">
          <input type="radio" name={name} value={o.id} checked={value === o.id} onChange={() => onChoose(o.id)} />
          <span className="grow">
            <strong>{o.name}</strong>
            {o.description && <span className="muted settings-block">{o.description}</span>}
          </span>
        </label>
      ))}
    </fieldset>
  );
}
