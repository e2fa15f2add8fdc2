// Every Vue warning fails the test that caused it; a test that expects one replaces this handler.
import { config } from '@vue/test-utils'

config.global.config.warnHandler = (message) => {
  throw new Error(`Unexpected Vue warning: ${message}`)
}
