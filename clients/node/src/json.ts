// A JSON reader that keeps every number's text, so that integers beyond
// Number.MAX_SAFE_INTEGER are read exactly (JSON.parse rounds them before
// any reviver sees them, on Node.js 18 and 20).

/** A JSON value as read here: integers beyond 2^53 - 1 may be bigint. */
export type JsonValue = null | boolean | string | number | bigint | readonly JsonValue[] | { readonly [member: string]: JsonValue };

/** A number as written, converted once its member is known. */
export class NumberText {
  constructor(readonly text: string) {}
}

export type Raw = null | boolean | string | NumberText | Raw[] | { [member: string]: Raw };

const NUMBER = /-?(?:0|[1-9][0-9]*)(?:\.[0-9]+)?(?:[eE][+-]?[0-9]+)?/y;
const SPACE = /[ \t\n\r]*/y;

/** Reads one JSON text, numbers left as NumberText; throws SyntaxError when it is not JSON. */
export function readJson(text: string): Raw {
  let at = 0;
  const fail = (what: string): never => {
    throw new SyntaxError(`${what} at position ${at}`);
  };
  const space = () => {
    SPACE.lastIndex = at;
    SPACE.exec(text);
    at = SPACE.lastIndex;
  };
  const string = (): string => {
    const start = at;
    at += 1;
    for (;;) {
      const c = text.charCodeAt(at);
      if (Number.isNaN(c)) fail('unterminated string');
      if (c === 0x22) break;
      at += c === 0x5c ? 2 : 1;
    }
    at += 1;
    // The slice is one JSON string: JSON.parse checks and decodes its escapes.
    return JSON.parse(text.slice(start, at)) as string;
  };
  const value = (): Raw => {
    space();
    const c = text[at];
    if (c === '{') {
      at += 1;
      const object: { [member: string]: Raw } = {};
      space();
      if (text[at] === '}') {
        at += 1;
        return object;
      }
      for (;;) {
        space();
        if (text[at] !== '"') fail('a member name expected');
        const name = string();
        space();
        if (text[at] !== ':') fail("':' expected");
        at += 1;
        object[name] = value();
        space();
        if (text[at] === ',') at += 1;
        else if (text[at] === '}') {
          at += 1;
          return object;
        } else fail("',' or '}' expected");
      }
    }
    if (c === '[') {
      at += 1;
      const array: Raw[] = [];
      space();
      if (text[at] === ']') {
        at += 1;
        return array;
      }
      for (;;) {
        array.push(value());
        space();
        if (text[at] === ',') at += 1;
        else if (text[at] === ']') {
          at += 1;
          return array;
        } else fail("',' or ']' expected");
      }
    }
    if (c === '"') return string();
    for (const [word, literal] of [['true', true], ['false', false], ['null', null]] as const) {
      if (text.startsWith(word, at)) {
        at += word.length;
        return literal;
      }
    }
    NUMBER.lastIndex = at;
    const number = NUMBER.exec(text);
    if (!number) return fail('a value expected');
    at = NUMBER.lastIndex;
    return new NumberText(number[0]);
  };
  const result = value();
  space();
  if (at !== text.length) fail('text after the value');
  return result;
}

const INTEGER = /^-?(?:0|[1-9][0-9]*)$/;

/** Converts what readJson gave: number(text, member) picks the form of each number. */
export function convert(raw: Raw, number: (text: string, member: string | null) => number | bigint, member: string | null = null): JsonValue {
  if (raw instanceof NumberText) return number(raw.text, member);
  if (Array.isArray(raw)) return raw.map((item) => convert(item, number, null));
  if (raw !== null && typeof raw === 'object') {
    const object: { [member: string]: JsonValue } = {};
    for (const [name, value] of Object.entries(raw)) object[name] = convert(value, number, name);
    return object;
  }
  return raw;
}

/** A bigint for an integer's text, when it is one. */
export function bigintOf(text: string): bigint | null {
  return INTEGER.test(text) ? BigInt(text) : null;
}

/** Number where exact, bigint for an integer beyond 2^53 - 1. */
export function exactNumber(text: string): number | bigint {
  const value = Number(text);
  if (INTEGER.test(text) && !Number.isSafeInteger(value)) return BigInt(text);
  return value;
}
