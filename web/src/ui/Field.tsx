import { onMount, type JSX } from 'solid-js';

export interface FieldProps {
  label: string;
  prefix: string;
  value: string;
  onInput: (value: string) => void;
  placeholder?: string;
  type?: string;
  inputMode?: 'email' | 'numeric' | 'text';
  maxLength?: number;
  autocomplete?: string;
  focus?: boolean;
  /** Tidies what was typed or pasted before it is taken (the field then shows the tidied text). */
  clean?: (value: string) => string;
}

/** A labelled input with a small prefix sign inside its frame. */
export function Field(props: FieldProps): JSX.Element {
  let input!: HTMLInputElement;
  onMount(() => {
    if (props.focus) input.focus();
  });
  return (
    <label class="field">
      <span class="field-label">{props.label}</span>
      <span class="field-frame">
        <span class="field-prefix" aria-hidden="true">
          {props.prefix}
        </span>
        <input
          ref={input}
          type={props.type ?? 'text'}
          inputMode={props.inputMode}
          maxLength={props.maxLength}
          placeholder={props.placeholder}
          autocomplete={props.autocomplete ?? 'off'}
          autocapitalize="off"
          spellcheck={false}
          value={props.value}
          onInput={(e) => {
            const typed = e.currentTarget.value;
            const value = props.clean ? props.clean(typed) : typed;
            if (value !== typed) e.currentTarget.value = value;
            props.onInput(value);
          }}
        />
      </span>
    </label>
  );
}
