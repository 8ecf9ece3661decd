// The share's login as the form checks it, and passwords made for it.

// The engine takes "user:password" as one value and splits it at the first colon: a name may not hold one.
export function hasColon(username: string | null | undefined): boolean {
  return (username ?? '').includes(':')
}

// Letters and digits that cannot be mistaken for one another when typed from a phone's screen.
const ALPHABET = 'abcdefghjkmnpqrstuvwxyzABCDEFGHJKLMNPQRSTUVWXYZ23456789'
export const GENERATED_LENGTH = 20

type FillRandom = (bytes: Uint8Array) => Uint8Array

// A random password from the system's cryptographic source. Bytes past the alphabet's last whole multiple are
// drawn again, so that every character is equally likely.
export function generatePassword(
  fill: FillRandom = (bytes) => crypto.getRandomValues(bytes),
  length = GENERATED_LENGTH,
): string {
  const limit = 256 - (256 % ALPHABET.length)
  let password = ''
  while (password.length < length) {
    for (const byte of fill(new Uint8Array(length * 2))) {
      if (byte < limit && password.length < length) password += ALPHABET[byte % ALPHABET.length]
    }
  }
  return password
}
