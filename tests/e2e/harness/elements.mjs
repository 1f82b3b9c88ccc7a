// Finding an element and acting on it as one step. A React page can draw an
// element anew between WebDriver's find and its click or keys (a thread
// opening swaps the composer's variant): the reference then goes stale, or
// the element is briefly not there, and the whole step is tried again.
import webdriver from 'selenium-webdriver';
import { sleep } from './poll.mjs';

const { By } = webdriver;
const RETRIED = new Set(['StaleElementReferenceError', 'NoSuchElementError', 'ElementNotInteractableError']);

// `act(element)` on what `locator` (a By, or a CSS selector) finds, found
// afresh until the act holds or `timeout` passes.
export async function onElement(driver, locator, act, { timeout = 10000 } = {}) {
  const by = typeof locator === 'string' ? By.css(locator) : locator;
  const deadline = Date.now() + timeout;
  for (;;) {
    try {
      return await act(await driver.findElement(by));
    } catch (e) {
      if (!RETRIED.has(e.name) || Date.now() >= deadline) throw e;
      await sleep(50);
    }
  }
}

export const clickElement = (driver, locator, opts) => onElement(driver, locator, (el) => el.click(), opts);

// A click into the element, then the keys: what a user typing into a field does.
export const clickAndType = (driver, locator, ...keys) =>
  onElement(driver, locator, async (el) => {
    await el.click();
    if (keys.length) await el.sendKeys(...keys);
  });

export const typeKeysInto = (driver, locator, ...keys) => onElement(driver, locator, (el) => el.sendKeys(...keys));
